// The parts of the file-system layer that std::filesystem serves on every system.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/system_error_codes.h"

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

system_error error_of(const std::error_code& ec) {
#ifdef _WIN32
    // libstdc++ reports Windows error codes in the system category, errno values in the generic one.
    if (ec.category() == std::system_category()) return error_from_windows(static_cast<unsigned long>(ec.value()));
#endif
    // On POSIX both the system and the generic category carry errno values, so the category needs
    // no check there.
    return error_from_errno(ec.value());
}

fs::path fs_path(const std::string& utf8) {
#ifdef _WIN32
    // A char8_t string makes the path read the bytes as UTF-8; a plain std::string would be taken
    // in the system's narrow encoding.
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

std::string absolute_path(const std::string& p) {
    if (p.empty()) return {};
    fs::path given = fs_path(p);
    if (given.is_absolute()) return {};
    std::error_code ec;
    fs::path full = fs::absolute(given, ec);
    // A failed lookup also gives "", so callers cannot tell it from a path that was already
    // absolute.
    return ec ? std::string() : utf8_path(full);
}

std::string working_folder() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? std::string() : utf8_path(here);
}

bool exists(const std::string& p) {
    if (p.empty()) return false;
    std::error_code ec;
    // symlink_status looks at a link itself, not its target. A lookup that ends in an error gives
    // false.
    return fs::symlink_status(fs_path(p), ec).type() != fs::file_type::not_found && !ec;
}

bool is_folder(const std::string& p) {
    if (p.empty()) return false;
    std::error_code ec;
    // Follows links, unlike remove_empty_folder: a link leading to a folder counts as one.
    return fs::is_directory(fs_path(p), ec);
}

#ifndef _WIN32
// On Windows: folders_windows.cpp, which sees the system's own error codes.
void create_folders(const std::string& p) {
    std::error_code ec;
    // An empty path is given an error of its own, so it skips the creation and leaves through the
    // same throw as a real failure.
    if (p.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!ec) fs::create_directories(fs_path(p), ec);
    if (ec) throw operation_failed(operation::create_folder, p, error_of(ec));
}
#endif

bool list_folder(const std::string& p, std::vector<folder_entry>& entries, system_error* why) {
    // Cleared before the folder is opened, so a failure leaves an empty list, not the previous
    // entries. Exceptions other than operation_failed pass through to the caller.
    entries.clear();
    try {
        open_folder folder(p);
        entries = folder.list();
        return true;
    } catch (const operation_failed& e) {
        if (why) *why = e.error;
        return false;
    }
}

void pending_output::buffer_large_writes() {
    // glibc takes no size without a buffer.
    constexpr std::size_t size = std::size_t(1) << 20;
    // 1 << 20 is 1,048,576 bytes, 1 MiB. The stream uses this memory until it closes, and setvbuf
    // must come before any other operation on it.
    buffer_ = std::make_unique<char[]>(size);
    std::setvbuf(file_, buffer_.get(), _IOFBF, size);
}

bool remove_file(const std::string& p) noexcept {
    std::error_code ec;
    // fs::remove returns false without an error when nothing is at the path, so a missing file
    // counts as not removed.
    return fs::remove(fs_path(p), ec) && !ec;
}

bool remove_empty_folder(const std::string& p) noexcept {
    std::error_code ec;
    // The check does not follow links: without it, fs::remove would delete a plain file or a link
    // to a folder. It never empties a folder, so one with entries fails and stays.
    if (!fs::is_directory(fs::symlink_status(fs_path(p), ec))) return false;
    return fs::remove(fs_path(p), ec) && !ec;
}

}  // namespace sheaf::platform
