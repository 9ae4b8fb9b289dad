// File handles, atomic outputs and process limits on Windows. Every name goes
// to the system as UTF-16; the C runtime's narrow calls would use the ANSI
// code page and lose characters.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/windows/wide.h"
#include "platform/system_error_codes.h"

namespace sheaf::platform {

namespace {

std::wstring wide_path(const std::string& p) { return fs_path(p).wstring(); }

void set_errno_from_last_error() { set_errno_from_windows(GetLastError()); }

// A stdio stream on a handle the caller opened; closes the handle on failure.
std::FILE* stream_on(HANDLE h, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (!f) {
        int saved = errno;
        _close(fd);
        errno = saved;
    }
    return f;
}

// A security descriptor that lets only the current user in, and nobody else.
struct owner_only {
    std::vector<unsigned char> user;
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

    bool make() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user.resize(size);
        bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        if (!ok) return false;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* list = reinterpret_cast<ACL*>(acl.data());
        if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return false;
        attributes.lpSecurityDescriptor = &descriptor;
        return true;
    }
};

}  // namespace

std::FILE* open_read(const std::string& p) {
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Others may still read, write, rename or delete the file while it is open,
    // as on POSIX: a merge.pdf that is itself a source can then be replaced.
    HANDLE h = CreateFileW(wide_path(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return nullptr;
    }
    return stream_on(h, _O_RDONLY, "rb");
}

std::FILE* create_private_file(const std::string& p) {
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    owner_only security;
    if (!security.make()) {
        set_errno_from_last_error();
        return nullptr;
    }
    // CREATE_NEW never replaces anything, and a reparse point at the name counts as taken.
    HANDLE h = CreateFileW(wide_path(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security.attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return nullptr;
    }
    std::FILE* f = stream_on(h, _O_WRONLY, "wb");
    if (!f) {
        int saved = errno;
        DeleteFileW(wide_path(p).c_str());
        errno = saved;
    }
    return f;
}

pending_output::pending_output(const std::string& final_path) : final_path_(final_path) {
    // A hidden name beside the final one, so the rename never crosses volumes.
    auto cut = final_path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : final_path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? final_path : final_path.substr(cut + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "." + name + "." + std::to_string(random() % 1000000);
        HANDLE h = CreateFileW(wide_path(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            throw operation_failed(operation::write_file, final_path, error_from_windows(error));
        }
        file_ = stream_on(h, _O_WRONLY, "wb");
        if (!file_) {
            system_error why = error_from_errno(errno);
            DeleteFileW(wide_path(temp).c_str());
            throw operation_failed(operation::write_file, final_path, why);
        }
        temp_path_ = temp;
        return;
    }
    throw operation_failed(operation::write_file, final_path, error_from_windows(ERROR_FILE_EXISTS));
}

void pending_output::finish() {
    system_error why;
    bool failed = std::fflush(file_) != 0;
    if (failed) why = error_from_errno(errno);
    if (!failed && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))))) {
        failed = true;
        why = error_from_windows(GetLastError());
    }
    if (std::fclose(file_) != 0 && !failed) {
        failed = true;
        why = error_from_errno(errno);
    }
    file_ = nullptr;
    if (!failed && !MoveFileExW(wide_path(temp_path_).c_str(), wide_path(final_path_).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed = true;
        why = error_from_windows(GetLastError());
    }
    // Unless renamed, the temporary file goes with this object.
    if (failed) throw operation_failed(operation::write_file, final_path_, why);
    temp_path_.clear();
}

void pending_output::abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) DeleteFileW(wide_path(temp_path_).c_str());
    temp_path_.clear();
}

std::int64_t copy_file_into(const std::string& from, std::FILE* to) {
    std::FILE* in = open_read(from);
    if (!in) throw operation_failed(operation::copy_file, from, last_system_error());
    bool failed = false;
    system_error why;
    std::int64_t copied = 0;
    std::vector<char> buf(std::size_t(1) << 20);
    // Blocks this large pass stdio's buffer by and go straight to the file.
    while (!failed) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0 && std::fwrite(buf.data(), 1, n, to) != n) {
            failed = true;
            why = error_from_errno(errno);
        }
        copied += static_cast<std::int64_t>(n);
        if (n < buf.size()) {
            if (std::ferror(in) && !failed) {
                failed = true;
                why = error_from_errno(errno);
            }
            break;
        }
    }
    std::fclose(in);
    if (failed) throw operation_failed(operation::copy_file, from, why);
    return copied;
}

void raise_open_file_limit() noexcept {
    // The C runtime starts at 512 streams; its ceiling depends on its version.
    for (int limit : {8192, 4096, 2048, 1024}) {
        if (_setmaxstdio(limit) == limit) return;
    }
}

}  // namespace sheaf::platform
