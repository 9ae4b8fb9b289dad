// File handles, atomic outputs and process limits on POSIX systems.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "platform/write_behind.h"

namespace sheaf::platform {

std::FILE* open_read(const std::string& p) {
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(p.c_str(), "rb");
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
    } else {
        add_pending_file(p);
    }
    return f;
}

pending_output::pending_output(const std::string& final_path) : final_path_(final_path) {
    // A hidden name beside the final one, so the rename never crosses file systems.
    auto slash = final_path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    std::string templ = folder + "." + name + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) throw operation_failed(operation::write_file, final_path, last_system_error());
    // mkstemp makes the file readable by the owner only; give it the usual rights.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temp_path_ = buf.data();
    add_pending_file(temp_path_);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        system_error why = last_system_error();
        close(fd);
        unlink(temp_path_.c_str());
        forget_pending_file(temp_path_);
        throw operation_failed(operation::write_file, final_path, why);
    }
}

void pending_output::finish() {
    system_error why;
    auto note = [&why] {
        if (why.kind == trouble::none) why = last_system_error();
    };
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) note();
    if (std::fclose(file_) != 0) note();
    file_ = nullptr;
    if (why.kind == trouble::none && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) note();
    // Unless renamed, the temporary file goes with this object.
    if (why.kind != trouble::none) throw operation_failed(operation::write_file, final_path_, why);
    forget_pending_file(temp_path_);
    temp_path_.clear();
}

void pending_output::abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        forget_pending_file(temp_path_);
    }
    temp_path_.clear();
}

namespace {

// One block copied with read and write: the bytes read, 0 at the end of the
// input, -1 with errno set on failure.
ssize_t copy_block(int in, int out, std::vector<char>& buf) {
    ssize_t n = read(in, buf.data(), buf.size());
    for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = write(out, buf.data() + done, std::size_t(n - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += w;
    }
    return n;
}

}  // namespace

std::int64_t copy_file_into(const std::string& from, std::FILE* to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw operation_failed(operation::copy_file, from, last_system_error());
    system_error why;
    // Whatever stdio still holds must reach the descriptor before the copy does.
    if (std::fflush(to) != 0) why = last_system_error();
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
            n = copy_block(in, out, buf);
        }
        if (n == 0) break;
        if (n > 0) {
            copied += n;
            behind.wrote(std::size_t(n));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            why = last_system_error();
        }
    }
    close(in);
    // Keep stdio's idea of the position in step with the descriptor's.
    if (why.kind == trouble::none && std::fseek(to, 0, SEEK_END) != 0) why = last_system_error();
    if (why.kind != trouble::none) throw operation_failed(operation::copy_file, from, why);
    return copied;
}

void raise_open_file_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    if (lim.rlim_cur == lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace sheaf::platform
