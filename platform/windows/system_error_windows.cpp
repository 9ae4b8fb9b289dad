// System errors on Windows. The layer's calls report Windows error codes and
// set errno from them for callers that test errno; the C runtime's own calls
// (stdio) set only errno.
#include <windows.h>

#include <cerrno>

#include "platform/system_error_codes.h"
#include "platform/windows/wide.h"

namespace sheaf::platform {

namespace {

// The Windows code behind the errno value this layer set last on the
// calling thread, while errno (the thread's own) still holds that value.
// Plain values: MinGW runs destructors of thread-local objects unreliably at
// thread exit, and these need none.
thread_local unsigned long last_windows_code = 0;
thread_local int errno_of_last_windows_code = 0;

trouble trouble_of_windows(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:  // a drive without its disc or card
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return trouble::not_found;
        case ERROR_ACCESS_DENIED: return trouble::access_denied;
        case ERROR_DIRECTORY: return trouble::not_a_folder;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return trouble::disk_full;
        case ERROR_FILE_TOO_LARGE: return trouble::file_too_large;
        case ERROR_TOO_MANY_OPEN_FILES: return trouble::too_many_open_files;
        case ERROR_FILENAME_EXCED_RANGE: return trouble::path_too_long;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return trouble::in_use;
        case ERROR_WRITE_PROTECT: return trouble::read_only;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return trouble::already_exists;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return trouble::invalid_name;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return trouble::out_of_memory;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE: return trouble::device_error;
        default: return trouble::other;
    }
}

}  // namespace

int errno_from_windows(unsigned long error) {
    switch (trouble_of_windows(error)) {
        case trouble::not_found:
        case trouble::invalid_name: return ENOENT;
        case trouble::access_denied: return EACCES;
        case trouble::not_a_folder: return ENOTDIR;
        case trouble::disk_full: return ENOSPC;
        case trouble::file_too_large: return EFBIG;
        case trouble::too_many_open_files: return EMFILE;
        case trouble::path_too_long: return ENAMETOOLONG;
        case trouble::in_use: return EBUSY;
        case trouble::read_only: return EROFS;
        case trouble::already_exists: return EEXIST;
        case trouble::out_of_memory: return ENOMEM;
        default: return EIO;
    }
}

void set_errno_from_windows(unsigned long code) {
    last_windows_code = code;
    errno = errno_of_last_windows_code = errno_from_windows(code);
}

system_error error_from_windows(unsigned long code) {
    return {trouble_of_windows(code), static_cast<long>(code), true};
}

system_error last_system_error() {
    if (last_windows_code != 0 && errno == errno_of_last_windows_code) return error_from_windows(last_windows_code);
    return error_from_errno(errno);
}

std::string system_text(const system_error& error) {
    if (!error.windows) return errno_text(static_cast<int>(error.code));
    wchar_t* text = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // The system's text ends in a full stop and a line end.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.' || wide.back() == L'\x3002'))
        wide.pop_back();
    return to_utf8(wide);
}

}  // namespace sheaf::platform
