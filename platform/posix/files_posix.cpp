// File handles, atomic outputs and process limits on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "platform/run_folder_marker.h"
#include "platform/write_behind.h"

namespace sheaf::platform {

namespace {

// The folder at `p`, opened a few folders at a time relative to the last
// one: for paths longer than the system takes in one call.
int open_folder_in_pieces(const std::string& p) {
    int at = AT_FDCWD;
    std::size_t pos = 0;
    if (!p.empty() && p[0] == '/') {
        at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        pos = 1;
    }
    while (at != -1 && pos < p.size()) {
        std::size_t end = p.size();
        if (end - pos > 2048) end = p.rfind('/', pos + 2048);
        if (end == std::string::npos || end <= pos) end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        int next = openat(at, p.substr(pos, end - pos).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int saved = errno;
        if (at != AT_FDCWD) close(at);
        errno = saved;
        at = next;
        pos = end + 1;
    }
    return at == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : at;
}

// open(2), also for a path longer than PATH_MAX: depth is bounded by the
// file system, not by the length of one system call's argument.
int open_any_length(const std::string& p, int flags, mode_t mode = 0) {
    int fd = open(p.c_str(), flags, mode);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return -1;
    int folder = open_folder_in_pieces(p.substr(0, slash == 0 ? 1 : slash));
    if (folder < 0) return -1;
    fd = openat(folder, p.c_str() + slash + 1, flags, mode);
    int saved = errno;
    close(folder);
    errno = saved;
    return fd;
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

open_folder::open_folder(const std::string& p) : shown_(p) {
    fd_ = p.empty() ? (errno = ENOENT, -1) : open_any_length(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) fail_folder(p);
}

open_folder::open_folder(open_folder&& other) noexcept : shown_(std::move(other.shown_)), fd_(other.fd_) {
    other.fd_ = -1;
}

open_folder::~open_folder() {
    if (fd_ >= 0) close(fd_);
}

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
    int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        fail_folder(shown_);
    }
    std::vector<folder_entry> entries;
    while (true) {
        errno = 0;
        dirent* d = readdir(dir);
        if (!d) break;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        folder_entry e;
        e.name = d->d_name;
        classify(fd_, *d, e);
        entries.push_back(std::move(e));
    }
    int saved = errno;
    closedir(dir);
    errno = saved;
    if (errno != 0) fail_folder(shown_);
    return entries;
}

namespace {

file_stamp stamp_from(const struct stat& st) {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A regular file opened for reading; -1 with errno set otherwise. Opened
// non-blocking, so a FIFO does not hold the run in open(). `stamp`, when
// given, is what the file was as it was opened.
int open_regular(const std::string& p, file_stamp* stamp = nullptr) {
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = open_any_length(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        errno = saved;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (stamp) *stamp = stamp_from(st);
    return fd;
}

}  // namespace

std::FILE* open_read(const std::string& p) {
    int fd = open_regular(p);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}

source_file open_source(const std::string& p) {
    source_file f;
    f.native_ = open_regular(p, &f.opened_);
    return f;
}

std::int64_t source_view::read_at(std::int64_t offset, char* out, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = pread(static_cast<int>(native_), out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t source_view::size() const {
    struct stat st {};
    if (fstat(static_cast<int>(native_), &st) != 0) return -1;
    return st.st_size;
}

file_stamp source_view::stamp() const noexcept {
    struct stat st {};
    if (fstat(static_cast<int>(native_), &st) != 0) return {};
    return stamp_from(st);
}

void source_file::close() noexcept {
    if (native_ != closed) ::close(static_cast<int>(native_));
    native_ = closed;
}

std::FILE* create_private_file(const std::string& p) {
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // 0600 whatever the umask says.
    fchmod(fd, 0600);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int saved = errno;
        close(fd);
        unlink(p.c_str());
        errno = saved;
    }
    return f;
}

namespace {

std::string folder_of(const std::string& p) {
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string name_of(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A file without a name in `folder` (Linux), in the usual rights; -1 when
// the system or the file system cannot make one.
int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
    // A name is given later through /proc, so it must be there.
    if (access("/proc/self/fd", X_OK) != 0) return -1;
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    static_cast<void>(folder);
    return -1;
#endif
}

void sync_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // some file systems refuse: the file itself is on disk already
    close(fd);
}

}  // namespace

pending_output::pending_output(const std::string& final_path) : final_path_(final_path) {
    const std::string folder = folder_of(final_path);
    remove_stale_run_folders(folder);
    int fd = open_unnamed(folder);
    if (fd < 0) {
        // Named, then: hidden in a folder of the run's own, which a later run
        // can prove is sheaf's and stale should this one be killed.
        try {
            folder_ = create_run_folder(folder);
        } catch (const operation_failed& e) {
            throw operation_failed(operation::write_file, final_path, e.error);
        }
        temp_path_ = join(folder_.path, name_of(final_path));
        pending_ = note_pending_file(temp_path_);
        fd = open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            system_error why = last_system_error();
            abandon();
            throw operation_failed(operation::write_file, final_path, why);
        }
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        system_error why = last_system_error();
        close(fd);
        abandon();
        throw operation_failed(operation::write_file, final_path, why);
    }
}

// Links the unnamed file under a name, for the rename: a link never
// replaces a name, a rename does. The name is in a run folder of its own,
// so that a run killed before the rename leaves a file the next run can
// prove is sheaf's, and removes.
void pending_output::name_it() {
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file_));
    try {
        folder_ = create_run_folder(folder_of(final_path_));
    } catch (const operation_failed& e) {
        throw operation_failed(operation::write_file, final_path_, e.error);
    }
    std::string temp = join(folder_.path, name_of(final_path_));
    pending_ = note_pending_file(temp);
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw operation_failed(operation::write_file, final_path_, last_system_error());
    temp_path_ = temp;
}

void pending_output::finish() {
    system_error why;
    auto note = [&why] {
        if (why.kind == trouble::none) why = last_system_error();
    };
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) note();
    if (why.kind == trouble::none && temp_path_.empty()) name_it();
    if (std::fclose(file_) != 0) note();
    file_ = nullptr;
    if (why.kind == trouble::none && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) note();
    // Unless renamed, the file goes with this object.
    if (why.kind != trouble::none) throw operation_failed(operation::write_file, final_path_, why);
    forget_pending(pending_);
    pending_ = nullptr;
    temp_path_.clear();
    remove_run_folder(folder_);
    sync_folder(folder_of(final_path_));
}

void pending_output::abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) unlink(temp_path_.c_str());
    temp_path_.clear();
    forget_pending(pending_);
    pending_ = nullptr;
    remove_run_folder(folder_);
}

namespace {

bool is_write_error(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// One block copied with read and write: the bytes read, 0 at the end of the
// input, -1 with errno set on failure (and `writing` set when writing failed).
ssize_t copy_block(int in, int out, std::vector<char>& buf, bool& writing) {
    ssize_t n = read(in, buf.data(), buf.size());
    for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = write(out, buf.data() + done, std::size_t(n - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            writing = true;
            return -1;
        }
        done += w;
    }
    return n;
}

}  // namespace

namespace {

// Copies `in` to its end onto `to`'s descriptor, the kernel's way where the
// file systems allow; returns the bytes copied. Stops at the first failure,
// with its reason in `why`, and `writing` set when writing failed.
std::int64_t copy_to_end(int in, std::FILE* to, system_error& why, bool& writing) {
    int out = fileno(to);
    write_behind behind(to);
    bool kernel_copy = true;
    std::vector<char> buf;
    std::int64_t copied = 0;
    while (why.kind == trouble::none) {
        ssize_t n = -1;
        if (kernel_copy) {
            n = copy_file_range(in, nullptr, out, nullptr, std::size_t(write_behind::window), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;  // another file system, or an old kernel: plain copy
                buf.resize(std::size_t(1) << 20);
                continue;
            }
        } else {
            n = copy_block(in, out, buf, writing);
        }
        if (n == 0) break;
        if (n > 0) {
            copied += n;
            behind.wrote(std::size_t(n));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            writing = writing || is_write_error(errno);
            why = last_system_error();
        }
    }
    return copied;
}

}  // namespace

std::int64_t copy_file_into(const std::string& from, std::FILE* to, const std::string& to_path) {
    int in = open_any_length(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) throw operation_failed(operation::copy_file, from, last_system_error());
    system_error why;
    bool writing = false;  // the failure was the target's (a full disk), not the source's
    // Whatever stdio still holds must reach the descriptor before the copy does.
    if (std::fflush(to) != 0) {
        why = last_system_error();
        writing = true;
    }
    std::int64_t copied = copy_to_end(in, to, why, writing);
    close(in);
    // Keep stdio's idea of the position in step with the descriptor's.
    if (why.kind == trouble::none && std::fseek(to, 0, SEEK_END) != 0) why = last_system_error();
    if (why.kind != trouble::none)
        throw operation_failed(writing ? operation::write_file : operation::copy_file, writing ? to_path : from, why);
    return copied;
}

void create_private_folder(const std::string& p) {
    if (mkdir(p.c_str(), 0700) != 0) throw operation_failed(operation::create_folder, p, last_system_error());
    chmod(p.c_str(), 0700);  // whatever the umask says
}

namespace {

// The marker of a run folder: the lock goes first, the text after it, so a
// later run that reads the text finds the lock taken.
bool mark_run_folder(const std::string& folder) {
    int fd = open(join(folder, run_marker_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::size_t size = sizeof run_marker_text - 1;
    if (flock(fd, LOCK_EX) != 0 || write(fd, run_marker_text, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return false;
    }
    return true;  // the descriptor, and with it the lock, lives as long as the process
}

// True when `name` in `parent` is a run folder whose run has ended. Leaves
// `marker` open and locked when true, so no other run takes it meanwhile.
bool is_stale_run_folder(int parent, const char* name, int& folder, int& marker) {
    if (std::strncmp(name, run_folder_prefix, sizeof run_folder_prefix - 1) != 0 ||
        std::strlen(name) != run_folder_name_length)
        return false;
    folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (folder < 0) return false;
    marker = openat(folder, run_marker_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    char text[sizeof run_marker_text] = {};
    bool ours = fstat(folder, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 && marker >= 0 &&
                read(marker, text, sizeof text) == static_cast<ssize_t>(sizeof text - 1) &&
                std::memcmp(text, run_marker_text, sizeof text - 1) == 0;
    if (ours && flock(marker, LOCK_EX | LOCK_NB) == 0) return true;
    if (marker >= 0) close(marker);
    close(folder);
    return false;
}

// Removes the files of a stale run folder, then the folder; a subfolder
// (never made by a run) keeps it.
void empty_and_remove(int parent, const char* name, int folder) {
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir) return;
    for (dirent* d; (d = readdir(dir));) {
        struct stat st {};
        if (fstatat(folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(folder, d->d_name, 0);
    }
    closedir(dir);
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
            remove_run_folder(made);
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
    int fd = open_any_length(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        return;
    }
    std::vector<std::string> names;
    for (dirent* d; (d = readdir(dir));) names.emplace_back(d->d_name);
    for (const auto& name : names) {
        int folder = -1, marker = -1;
        if (!is_stale_run_folder(dirfd(dir), name.c_str(), folder, marker)) continue;
        empty_and_remove(dirfd(dir), name.c_str(), folder);
        close(marker);
        close(folder);
    }
    closedir(dir);
}

void raise_open_file_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    if (lim.rlim_cur == lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

std::uint64_t open_file_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return lim.rlim_cur;
}

}  // namespace sheaf::platform
