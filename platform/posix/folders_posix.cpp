// Folders on POSIX systems: opened relative to each other, listed, made private.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/posix/descriptor.h"
#include "platform/run_folder_marker.h"

namespace sheaf::platform {

folder_listing::folder_listing(int folder) noexcept {
    descriptor own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (own && (dir_ = fdopendir(own.get()))) own.release();
}

folder_listing::~folder_listing() {
    if (!dir_) return;
    int saved = errno;
    closedir(dir_);
    errno = saved;
}

dirent* folder_listing::next() noexcept {
    while (true) {
        errno = 0;
        dirent* d = readdir(dir_);
        if (!d || (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)) return d;
    }
}

std::FILE* stream_of(descriptor fd, const char* mode) noexcept {
    std::FILE* f = fdopen(fd.get(), mode);
    if (f) fd.release();
    return f;
}

namespace {

// The folder at `p`, opened a few folders at a time relative to the last
// one: for paths longer than the system takes in one call.
descriptor open_folder_in_pieces(const std::string& p) {
    descriptor at;
    std::size_t pos = 0;
    if (!p.empty() && p[0] == '/') {
        at.reset(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at) return at;
        pos = 1;
    }
    while (pos < p.size()) {
        std::size_t end = p.size();
        if (end - pos > 2048) end = p.rfind('/', pos + 2048);
        if (end == std::string::npos || end <= pos) end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        at = descriptor(
            openat(at ? at.get() : AT_FDCWD, p.substr(pos, end - pos).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at) return at;
        pos = end + 1;
    }
    return at ? std::move(at) : descriptor(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// What a folder entry is, looking through a link to what it leads to.
void classify(int folder, const dirent& d, folder_entry& e) {
    unsigned char type = d.d_type;
    struct stat st {};
    if (type == DT_UNKNOWN && fstatat(folder, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    e.is_link = type == DT_LNK;
    if (e.is_link) {
        // A dangling link counts as a file: opening it reports it.
        if (fstatat(folder, d.d_name, &st, 0) != 0) return;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    e.is_folder = type == DT_DIR;
    e.is_special = type != DT_DIR && type != DT_REG && type != DT_UNKNOWN;
}

[[noreturn]] void fail_folder(const std::string& shown) {
    throw operation_failed(operation::list_folder, shown, last_system_error());
}

}  // namespace

descriptor open_any_length(const std::string& p, int flags, mode_t mode) {
    descriptor fd(open(p.c_str(), flags, mode));
    if (fd || errno != ENAMETOOLONG) return fd;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return fd;
    descriptor folder = open_folder_in_pieces(p.substr(0, slash == 0 ? 1 : slash));
    if (!folder) return folder;
    return descriptor(openat(folder.get(), p.c_str() + slash + 1, flags, mode));
}

open_folder::open_folder(const std::string& p) : shown_(p) {
    if (p.empty()) errno = ENOENT;
    fd_ = p.empty() ? -1 : open_any_length(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC).release();
    if (fd_ < 0) fail_folder(p);
}

open_folder::open_folder(open_folder&& other) noexcept : shown_(std::move(other.shown_)), fd_(other.fd_) {
    other.fd_ = -1;
}

open_folder::~open_folder() { descriptor closing(fd_); }

open_folder open_folder::subfolder(const std::string& name, const std::string& shown) const {
    open_folder sub;
    sub.shown_ = shown;
    sub.fd_ = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub.fd_ < 0) fail_folder(shown);
    return sub;
}

std::vector<folder_entry> open_folder::list() {
    // A listing of its own, so only a descriptor (not a listing buffer)
    // stays open per level of a deep walk.
    folder_listing listing(fd_);
    if (!listing.ok()) fail_folder(shown_);
    std::vector<folder_entry> entries;
    while (dirent* d = listing.next()) {
        folder_entry e;
        e.name = d->d_name;
        classify(fd_, *d, e);
        entries.push_back(std::move(e));
    }
    if (errno != 0) fail_folder(shown_);
    return entries;
}

bool open_folder::is_run_folder(const std::string& name) const {
    if (name.size() != run_folder_name_length || name.compare(0, sizeof run_folder_prefix - 1, run_folder_prefix) != 0)
        return false;
    descriptor folder(openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    // Non-blocking: a FIFO in its place must not hold the walk.
    descriptor marker(openat(folder.get(), run_marker_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    char text[sizeof run_marker_text] = {};
    return marker && read(marker.get(), text, sizeof text) == static_cast<ssize_t>(sizeof text - 1) &&
           std::memcmp(text, run_marker_text, sizeof text - 1) == 0;
}

void create_private_folder(const std::string& p) {
    if (mkdir(p.c_str(), 0700) != 0) throw operation_failed(operation::create_folder, p, last_system_error());
    chmod(p.c_str(), 0700);  // whatever the umask says
}

}  // namespace sheaf::platform
