#include "shared/scratch.h"

#include <vector>

#include "platform/files.h"
#include "shared/messages.h"

namespace sheaf {

namespace {
bool created_scratch_dir = false;
std::vector<std::string> scratch_files;
}  // namespace

void prepare_scratch() {
    if (platform::exists(scratch_dir)) return;
    try {
        platform::create_folders(scratch_dir);
    } catch (const platform::operation_failed& e) {
        fail(message::scratch_not_created, platform::working_folder(), e.error);
    }
    created_scratch_dir = true;
}

void remember_scratch_file(const std::string& file) { scratch_files.push_back(file); }

std::string scratch_files_note() { return copies_left_note(scratch_files); }

void clean_scratch() {
    for (const auto& f : scratch_files) platform::remove_file(f);
    scratch_files.clear();
    // Only an empty folder goes: the user's files, or this run's own outputs
    // when the output folder is "temp", keep it alive.
    if (created_scratch_dir) platform::remove_empty_folder(scratch_dir);
    created_scratch_dir = false;
}

}  // namespace sheaf
