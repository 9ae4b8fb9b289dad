// Folder creation on Windows, step by step with the wide calls, so that a
// failure reports the system's own error code (the C++ library's version
// says "File name too long" for a drive that does not exist).
#include <windows.h>

#include "platform/files.h"
#include "platform/system_error_codes.h"

namespace sheaf::platform {

namespace {

// True when the folder is there now, made by this call or before it.
bool make_one(const std::wstring& folder, DWORD& error) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    error = GetLastError();
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        error = ERROR_DIRECTORY;  // a file is in the way
    }
    return false;
}

}  // namespace

void create_folders(const std::string& p) {
    if (p.empty()) throw operation_failed(operation::create_folder, p, error_from_windows(ERROR_PATH_NOT_FOUND));
    std::filesystem::path whole = fs_path(p);
    std::filesystem::path sofar = whole.root_path();
    for (const auto& part : whole.relative_path()) {
        sofar /= part;
        if (part.empty()) continue;
        DWORD error = 0;
        if (!make_one(sofar.wstring(), error))
            throw operation_failed(operation::create_folder, p, error_from_windows(error));
    }
}

}  // namespace sheaf::platform
