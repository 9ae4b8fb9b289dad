// The parts of the file-system layer that std::filesystem serves on every system.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shared/failure.h"

namespace fs = std::filesystem;

namespace sheaf::platform {

#ifdef _WIN32
const char separator = '\\';
#else
const char separator = '/';
#endif

std::string last_error() { return std::strerror(errno); }

fs::path fs_path(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

std::string utf8_path(const fs::path& p) {
#ifdef _WIN32
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
#else
    return p.native();
#endif
}

bool ends_with_separator(const std::string& p) {
    if (p.empty()) return false;
#ifdef _WIN32
    return p.back() == '\\' || p.back() == '/';
#else
    return p.back() == '/';
#endif
}

std::string join(const std::string& folder, const std::string& name) {
    if (ends_with_separator(folder)) return folder + name;
    return folder + separator + name;
}

bool exists(const std::string& p) {
    if (p.empty()) return false;
    std::error_code ec;
    return fs::symlink_status(fs_path(p), ec).type() != fs::file_type::not_found && !ec;
}

bool is_folder(const std::string& p) {
    if (p.empty()) return false;
    std::error_code ec;
    return fs::is_directory(fs_path(p), ec);
}

void create_folders(const std::string& p) {
    if (p.empty()) fail("无法创建输出文件夹", "\"\"", "路径为空");
    std::error_code ec;
    fs::create_directories(fs_path(p), ec);
    if (ec) fail("无法创建输出文件夹", p, ec.message());
}

bool list_folder(const std::string& p, std::vector<folder_entry>& entries) {
    entries.clear();
    try {
        open_folder folder(p);
        entries = folder.list();
        return true;
    } catch (const failure&) {
        return false;
    }
}

bool remove_file(const std::string& p) noexcept {
    std::error_code ec;
    return fs::remove(fs_path(p), ec) && !ec;
}

bool remove_empty_folder(const std::string& p) noexcept {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(fs_path(p), ec))) return false;
    return fs::remove(fs_path(p), ec) && !ec;
}

}  // namespace sheaf::platform
