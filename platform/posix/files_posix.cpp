// File handles, atomic outputs and process limits on POSIX systems.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "shared/failure.h"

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
    }
    return f;
}

std::string last_error() { return std::strerror(errno); }

pending_output begin_output(const std::string& final_path) {
    pending_output out;
    out.final_path = final_path;
    // A hidden name beside the final one, so the rename never crosses file systems.
    auto slash = final_path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    std::string templ = folder + "." + name + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) fail("无法写入文件", final_path, last_error());
    // mkstemp makes the file readable by the owner only; give it the usual rights.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out.temp_path = buf.data();
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        std::string why = last_error();
        close(fd);
        unlink(out.temp_path.c_str());
        fail("无法写入文件", final_path, why);
    }
    return out;
}

void finish_output(pending_output& out) {
    std::string why;
    if (std::fflush(out.file) != 0 || fsync(fileno(out.file)) != 0) why = last_error();
    if (std::fclose(out.file) != 0 && why.empty()) why = last_error();
    out.file = nullptr;
    if (why.empty() && std::rename(out.temp_path.c_str(), out.final_path.c_str()) != 0) why = last_error();
    if (!why.empty()) {
        unlink(out.temp_path.c_str());
        fail("无法写入文件", out.final_path, why);
    }
    out.temp_path.clear();
}

void abandon_output(pending_output& out) noexcept {
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
    out.temp_path.clear();
}

void raise_open_file_limit() noexcept {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    if (lim.rlim_cur == lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace sheaf::platform
