#include "shared/scratch.h"

#include <cerrno>

#include "platform/pending_files.h"
#include "shared/messages.h"

namespace sheaf {

namespace {

// The one scratch space of the run going on: the code that writes copies
// reaches it without a run object passed down through the merge.
scratch_space* active = nullptr;

scratch_space& active_space() {
    if (!active) fail(message::unexpected);
    return *active;
}

}  // namespace

scratch_space::scratch_space() { active = this; }

scratch_space::~scratch_space() {
    clean();
    if (active == this) active = nullptr;
}

std::string scratch_space::copy_folder() {
    if (copies_.path.empty()) make_copy_folder();
    return copies_.path;
}

// Another run in the same working folder removes "temp" once it is empty,
// so it may vanish between being made (or found) and being used: then it
// is made again.
void scratch_space::make_copy_folder() {
    using platform::trouble;
    // Recorded first: an interrupted run removes it too, if empty.
    if (!pending_scratch_dir_) pending_scratch_dir_ = platform::note_pending_folder(scratch_dir);
    platform::remove_stale_run_folders(scratch_dir);
    platform::system_error why{trouble::not_found};
    for (int attempt = 0; attempt < 100 && why.kind == trouble::not_found; ++attempt) {
        try {
            // Decrypted copies go in here: nobody else's to read.
            if (!platform::exists(scratch_dir)) platform::create_private_folder(scratch_dir);
            copies_ = platform::create_run_folder(scratch_dir);
            return;
        } catch (const platform::operation_failed& e) {
            why = e.error;
            if (why.kind == trouble::already_exists) why.kind = trouble::not_found;  // made meanwhile: use it
        }
    }
    fail(message::scratch_not_created, platform::working_folder(), why);
}

std::FILE* scratch_space::create_file(const std::string& path) {
    platform::pending_entry* pending = platform::note_pending_file(path);
    std::FILE* f = platform::create_private_file(path);
    if (!f) {
        int error = errno;
        // Not made, so not ours: nothing at that path may go with this run.
        platform::forget_pending(pending);
        errno = error;
        return nullptr;
    }
    files_.push_back({path, pending});
    return f;
}

void scratch_space::remember(const std::string& path) { files_.push_back({path, platform::note_pending_file(path)}); }

void scratch_space::drop(const std::string& path) noexcept {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->path != path) continue;
        platform::remove_file(it->path);
        platform::forget_pending(it->pending);
        files_.erase(it);
        return;
    }
}

void scratch_space::clean() noexcept {
    for (const auto& f : files_) {
        platform::remove_file(f.path);
        platform::forget_pending(f.pending);
    }
    files_.clear();
    platform::remove_run_folder(copies_);
    // What killed runs left goes too; then "temp", if nothing else keeps it:
    // the user's files, or this run's outputs when the output folder is "temp".
    platform::remove_stale_run_folders(scratch_dir);
    platform::remove_empty_folder(scratch_dir);
    platform::forget_pending(pending_scratch_dir_);
    pending_scratch_dir_ = nullptr;
}

std::string scratch_copy_folder() { return active_space().copy_folder(); }

std::FILE* create_scratch_file(const std::string& path) { return active_space().create_file(path); }

void remember_scratch_file(const std::string& file) { active_space().remember(file); }

void drop_scratch_file(const std::string& file) noexcept {
    if (active) active->drop(file);
}

}  // namespace sheaf
