#include "shared/scratch.h"

#include <vector>

#include "platform/files.h"

namespace sheaf {

namespace {
bool created_scratch_dir = false;
std::vector<std::string> scratch_files;
}  // namespace

void prepare_scratch() {
    if (platform::exists(scratch_dir)) return;
    platform::create_folders(scratch_dir);
    created_scratch_dir = true;
}

void remember_scratch_file(const std::string& file) { scratch_files.push_back(file); }

std::string scratch_files_note() {
    if (scratch_files.empty()) return {};
    // They hold decrypted content, so the user should know where they are.
    std::string note = "未加密的副本仍在: ";
    for (size_t i = 0; i < scratch_files.size(); ++i) note += (i ? ", " : "") + scratch_files[i];
    return note;
}

void clean_scratch() {
    for (const auto& f : scratch_files) platform::remove_file(f);
    scratch_files.clear();
    // Only an empty folder goes: the user's files, or this run's own outputs
    // when the output folder is "temp", keep it alive.
    if (created_scratch_dir) platform::remove_empty_folder(scratch_dir);
    created_scratch_dir = false;
}

}  // namespace sheaf
