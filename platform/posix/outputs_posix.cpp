// Files written on POSIX systems: private files, outputs named only once
// complete, and whole files copied into an output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "platform/posix/descriptor.h"
#include "platform/write_behind.h"

namespace sheaf::platform {

namespace {

std::string folder_of(const std::string& p) {
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

std::FILE* create_vanishing_file(const std::string& p) {
#ifdef O_TMPFILE
    descriptor fd(open(folder_of(p).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd) {
        // A kernel older than O_TMPFILE takes it for a folder to open.
        if (errno == EISDIR) errno = EOPNOTSUPP;
        return nullptr;
    }
    fchmod(fd.get(), 0600);
    return stream_of(std::move(fd), "wb");
#else
    static_cast<void>(p);
    errno = EOPNOTSUPP;
    return nullptr;
#endif
}

std::FILE* create_private_file(const std::string& p) {
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    descriptor fd(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return nullptr;
    // 0600 whatever the umask says.
    fchmod(fd.get(), 0600);
    std::FILE* f = stream_of(std::move(fd), "wb");
    if (!f) {
        int saved = errno;
        unlink(p.c_str());
        errno = saved;
    }
    return f;
}

namespace {

std::string name_of(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A file without a name in `folder` (Linux), in the usual rights; empty
// when the system or the file system cannot make one.
descriptor open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
    // A name is given later through /proc, so it must be there.
    if (access("/proc/self/fd", X_OK) != 0) return {};
    return descriptor(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
#else
    static_cast<void>(folder);
    return {};
#endif
}

void sync_folder(const std::string& folder) {
    descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) fsync(fd.get());  // some file systems refuse: the file itself is on disk already
}

}  // namespace

pending_output::pending_output(const std::string& final_path) : final_path_(final_path) {
    const std::string folder = folder_of(final_path);
    remove_stale_run_folders(folder);
    descriptor fd = open_unnamed(folder);
    if (!fd) {
        // Named, then: hidden in a folder of the run's own, which a later run
        // can prove is sheaf's and stale should this one be killed.
        try {
            folder_ = create_run_folder(folder);
        } catch (const operation_failed& e) {
            throw operation_failed(operation::write_file, final_path, e.error);
        }
        temp_path_ = join(folder_.path, name_of(final_path));
        pending_ = note_pending_file(temp_path_);
        fd.reset(open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    }
    if (fd) file_ = stream_of(std::move(fd), "wb");
    if (!file_) {
        system_error why = last_system_error();
        abandon();
        throw operation_failed(operation::write_file, final_path, why);
    }
    buffer_large_writes();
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
    descriptor in = open_any_length(from, O_RDONLY | O_CLOEXEC);
    if (!in) throw operation_failed(operation::copy_file, from, last_system_error());
    system_error why;
    bool writing = false;  // the failure was the target's (a full disk), not the source's
    // Whatever stdio still holds must reach the descriptor before the copy does.
    if (std::fflush(to) != 0) {
        why = last_system_error();
        writing = true;
    }
    std::int64_t copied = copy_to_end(in.get(), to, why, writing);
    in.reset();
    // Keep stdio's idea of the position in step with the descriptor's.
    if (why.kind == trouble::none && std::fseek(to, 0, SEEK_END) != 0) why = last_system_error();
    if (why.kind != trouble::none)
        throw operation_failed(writing ? operation::write_file : operation::copy_file, writing ? to_path : from, why);
    return copied;
}

}  // namespace sheaf::platform
