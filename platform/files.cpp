// The parts of the file-system layer that std::filesystem serves on every system.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shared/failure.h"

namespace fs = std::filesystem;

namespace sheaf::platform {

namespace {

#ifdef _WIN32
const char separator = '\\';
#else
const char separator = '/';
#endif

// True when the path ends in a directory separator.
bool ends_with_separator(const std::string& p) {
    if (p.empty()) return false;
#ifdef _WIN32
    return p.back() == '\\' || p.back() == '/';
#else
    return p.back() == '/';
#endif
}

}  // namespace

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

std::string join(const std::string& folder, const std::string& name) {
    if (ends_with_separator(folder)) return folder + name;
    return folder + separator + name;
}

bool exists(const std::string& p) {
    if (p.empty()) return false;
    std::error_code ec;
    return fs::symlink_status(fs_path(p), ec).type() != fs::file_type::not_found && !ec;
}

void create_folders(const std::string& p) {
    if (p.empty()) fail("无法创建输出文件夹", "\"\"", "路径为空");
    std::error_code ec;
    fs::create_directories(fs_path(p), ec);
    if (ec) fail("无法创建输出文件夹", p, ec.message());
}

bool list_folder(const std::string& p, std::vector<folder_entry>& entries) {
    entries.clear();
    if (p.empty()) return false;
    std::error_code ec;
    fs::directory_iterator it(fs_path(p), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        folder_entry e;
        e.name = utf8_path(it->path().filename());
        std::error_code ignored;
        e.is_link = it->is_symlink(ignored);
        e.is_folder = it->is_directory(ignored);
        entries.push_back(std::move(e));
    }
    return true;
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
