#include "shared/scratch_copy.h"

#include <cerrno>
#include <mutex>

#include "platform/files.h"
#include "shared/scratch.h"

namespace sheaf {

namespace {

// Copies are made on the merge's thread and on the reading-ahead one; the
// scratch folder's record of files is not made for two writers at once.
std::mutex scratch_record;

// Creates the file for copy number `n` of `name` in `folder` ("<stem> (n)"
// after the first, or just "n" where that name grows too long), or null
// with errno set. It is recorded before it exists: an interrupted run
// removes it half-written too.
std::FILE* create_numbered(const std::string& folder, const std::string& name, int n, bool short_names,
                           bool vanishing, std::string& path) {
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string number = std::to_string(n);
    std::string bare = n == 1 ? name : short_names ? number + ending : stem + " (" + number + ")" + ending;
    path = platform::join(folder, bare);
    // A vanishing copy is not recorded: nothing of it can stay to be removed.
    return vanishing ? platform::create_vanishing_file(path) : create_scratch_file(path);
}

}  // namespace

scratch_copy::scratch_copy(const std::string& name, bool vanishing) {
    std::lock_guard<std::mutex> lock(scratch_record);
    const std::string folder = scratch_copy_folder();
    bool short_names = false;
    for (int n = 1; n <= 10000; ++n) {
        if (vanishing) {
            if ((file_ = create_numbered(folder, name, n, short_names, true, path_))) {
                vanishing_ = true;
                return;
            }
            // Where the system makes none, the copy gets a name after all.
            if (errno != EEXIST && errno != ENAMETOOLONG) vanishing = false;
        }
        if (!vanishing && (file_ = create_numbered(folder, name, n, short_names, false, path_))) return;
        if (errno == ENAMETOOLONG && n > 1 && !short_names) {
            short_names = true;
            --n;
            continue;
        }
        if (errno != EEXIST) fail(message::copy_not_created, path_, platform::last_system_error());
    }
    fail(message::copy_not_created, platform::join(folder, name),
         platform::system_error{platform::trouble::already_exists});
}

scratch_copy::~scratch_copy() {
    if (file_) std::fclose(file_);
    if (kept_ || vanishing_) return;
    std::lock_guard<std::mutex> lock(scratch_record);
    drop_scratch_file(path_);
}

void scratch_copy::finish(message what, const std::string& library_reason, platform::system_error write_error) {
    bool refused = write_error.kind != platform::trouble::none;
    auto note = [&] {
        if (!refused) write_error = platform::last_system_error();
        refused = true;
    };
    // A write the system refused (a full disk) reads better as the system's
    // reason than as the library's English one.
    if (std::ferror(file_)) note();
    if (std::fflush(file_) != 0) note();
    // Closed, a vanishing copy is gone: it is read through a handle of its own.
    if (!refused && vanishing_ && !(reader_ = platform::source_of(file_))) note();
    if (std::fclose(file_) != 0) note();
    file_ = nullptr;
    // Otherwise the destructor removes it: no truncated copy stays behind.
    if (refused) fail(what, path_, write_error);
    if (!library_reason.empty()) fail(what, path_, library_reason);
    kept_ = true;
}

}  // namespace sheaf
