#include "shared/scratch.h"

#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "shared/messages.h"

namespace sheaf {

namespace {

bool created_scratch_dir = false;
platform::pending_entry* pending_scratch_dir = nullptr;
platform::run_folder copy_folder;

struct scratch_file {
    std::string path;
    platform::pending_entry* pending;
};
std::vector<scratch_file> scratch_files;

}  // namespace

void prepare_scratch() {
    if (platform::exists(scratch_dir)) {
        platform::remove_stale_run_folders(scratch_dir);
        return;
    }
    // Decrypted copies go in here: nobody else's to read.
    try {
        platform::create_private_folder(scratch_dir);
    } catch (const platform::operation_failed& e) {
        fail(message::scratch_not_created, platform::working_folder(), e.error);
    }
    created_scratch_dir = true;
    pending_scratch_dir = platform::note_pending_folder(scratch_dir);
}

std::string scratch_copy_folder() {
    if (copy_folder.path.empty()) {
        try {
            copy_folder = platform::create_run_folder(scratch_dir);
        } catch (const platform::operation_failed& e) {
            fail(message::scratch_not_created, platform::working_folder(), e.error);
        }
    }
    return copy_folder.path;
}

void remember_scratch_file(const std::string& file) {
    scratch_files.push_back({file, platform::note_pending_file(file)});
}

void drop_scratch_file(const std::string& file) noexcept {
    for (auto it = scratch_files.begin(); it != scratch_files.end(); ++it) {
        if (it->path != file) continue;
        platform::remove_file(it->path);
        platform::forget_pending(it->pending);
        scratch_files.erase(it);
        return;
    }
}

void clean_scratch() noexcept {
    for (const auto& f : scratch_files) {
        platform::remove_file(f.path);
        platform::forget_pending(f.pending);
    }
    scratch_files.clear();
    platform::remove_run_folder(copy_folder);
    // Only an empty folder goes: the user's files, or this run's own outputs
    // when the output folder is "temp", keep it alive.
    if (created_scratch_dir) platform::remove_empty_folder(scratch_dir);
    platform::forget_pending(pending_scratch_dir);
    pending_scratch_dir = nullptr;
    created_scratch_dir = false;
}

}  // namespace sheaf
