// The run folders of POSIX systems: made with a locked marker, removed by a
// later run once the run that made them has ended.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "platform/posix/descriptor.h"
#include "platform/run_folder_marker.h"

namespace sheaf::platform {

namespace {

// The marker of a run folder: the lock goes first, the text after it, so a
// later run that reads the text finds the lock taken. False with errno set
// when it cannot be made, ENOENT when a later run took the folder for one a
// killed run left, before the lock was taken.
bool mark_run_folder(const std::string& folder) {
    descriptor fd(
        open(join(folder, run_marker_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    const std::size_t size = sizeof run_marker_text - 1;
    struct stat st {};
    if (flock(fd.get(), LOCK_EX) != 0 || write(fd.get(), run_marker_text, size) != static_cast<ssize_t>(size) ||
        fstat(fd.get(), &st) != 0)
        return false;
    if (st.st_nlink == 0) {
        errno = ENOENT;
        return false;
    }
    fd.release();  // the descriptor, and with it the lock, lives as long as the process
    return true;
}

// A run folder that no run holds: the folder, and its marker (if it has
// one) held locked, so no other run takes it meanwhile.
struct leftover {
    descriptor folder;
    descriptor marker;
    bool whole_marker = false;  // the marker's text is all there
};

// Whether `name` in `parent` is a run folder whose run has ended, or never
// got as far as locking it: a folder of the run's name, owner and rights
// holding a marker no run has locked, or none. Such a run may have been
// killed at any moment, even before it wrote its marker's text.
bool is_leftover_run_folder(int parent, const char* name, leftover& found) {
    if (std::strncmp(name, run_folder_prefix, sizeof run_folder_prefix - 1) != 0 ||
        std::strlen(name) != run_folder_name_length)
        return false;
    found.folder.reset(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!found.folder || fstat(found.folder.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return false;
    found.marker.reset(openat(found.folder.get(), run_marker_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!found.marker) return errno == ENOENT;
    if (flock(found.marker.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its run goes on
    char text[sizeof run_marker_text] = {};
    ssize_t n = read(found.marker.get(), text, sizeof text);
    if (n < 0 || n == static_cast<ssize_t>(sizeof text) || std::memcmp(text, run_marker_text, std::size_t(n)) != 0)
        return false;
    found.whole_marker = n == static_cast<ssize_t>(sizeof text - 1);
    return true;
}

// Whether the folder holds nothing but, at most, its marker.
bool holds_marker_only(int folder) {
    folder_listing listing(folder);
    if (!listing.ok()) return false;
    while (dirent* d = listing.next())
        if (std::strcmp(d->d_name, run_marker_name) != 0) return false;
    return errno == 0;
}

// Removes a leftover run folder. Its files go with it only when its whole
// marker proves it is sheaf's; a subfolder (never made by a run) keeps it.
// Without a marker it goes only if empty.
void remove_leftover(int parent, const char* name, const leftover& found) {
    const int folder = found.folder.get();
    if (found.whole_marker) {
        folder_listing listing(folder);
        if (!listing.ok()) return;
        while (dirent* d = listing.next()) {
            struct stat st {};
            if (fstatat(folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                unlinkat(folder, d->d_name, 0);
        }
    } else if (found.marker && holds_marker_only(folder)) {
        unlinkat(folder, run_marker_name, 0);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

run_folder create_run_folder(const std::string& parent) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = run_folder_prefix;
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        const std::string path = join(parent, name);
        // Recorded before it exists: an interruption at any moment leaves nothing.
        run_folder made{path, note_pending_file(join(path, run_marker_name)), note_pending_folder(path)};
        if (mkdir(path.c_str(), 0700) != 0) {
            system_error why = last_system_error();
            const bool taken = errno == EEXIST;
            made.path.clear();  // not ours
            forget_pending(made.pending_marker);
            forget_pending(made.pending_folder);
            if (taken) continue;
            throw operation_failed(operation::create_folder, parent, why);
        }
        chmod(path.c_str(), 0700);  // whatever the umask says
        if (!mark_run_folder(path)) {
            system_error why = last_system_error();
            const bool taken = errno == ENOENT;  // by a later run, as a leftover: another name
            remove_run_folder(made);
            if (taken) continue;
            throw operation_failed(operation::create_folder, path, why);
        }
        return made;
    }
    throw operation_failed(operation::create_folder, parent, system_error{trouble::already_exists});
}

void remove_run_folder(run_folder& folder) noexcept {
    if (folder.path.empty()) return;
    unlink(join(folder.path, run_marker_name).c_str());
    rmdir(folder.path.c_str());
    forget_pending(folder.pending_marker);
    forget_pending(folder.pending_folder);
    folder = run_folder{};
}

void remove_stale_run_folders(const std::string& parent) noexcept {
    descriptor fd = open_any_length(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd) return;
    std::vector<std::string> names;
    {
        folder_listing listing(fd.get());
        if (!listing.ok()) return;
        while (dirent* d = listing.next()) names.emplace_back(d->d_name);
    }
    for (const auto& name : names) {
        leftover found;
        if (is_leftover_run_folder(fd.get(), name.c_str(), found)) remove_leftover(fd.get(), name.c_str(), found);
    }
}

}  // namespace sheaf::platform
