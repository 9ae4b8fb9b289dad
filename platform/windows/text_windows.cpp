// Code-page conversions on Windows, through the system's own tables.
#include <windows.h>

#include "platform/text.h"
#include "platform/windows/wide.h"

namespace sheaf::platform {

// The first call, given no buffer, only returns how many UTF-16 units are needed; the second fills
// a string of that size. With no flags set, malformed bytes do not fail the call but become
// replacement characters, unlike in utf8_to_gbk. Empty text returns early because the system call
// treats a length of 0 as an error.
std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    // The last two arguments must stay null: with CP_UTF8 the call rejects a default character or
    // a flag that reports its use.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// Goes through UTF-16, as the system converts only to and from that. Malformed UTF-8 gives
// nullopt, while empty text is a valid result of its own.
std::optional<std::string> utf8_to_gbk(const std::string& utf8) {
    if (utf8.empty()) return std::string();
    int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wn <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(wn), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wn);
    // No best-fit guesses: a character GBK lacks makes the whole text unusable.
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wn, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string gbk(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wn, gbk.data(), n, nullptr, &lossy);
    if (lossy) return std::nullopt;
    return gbk;
}

std::optional<std::string> gbk_to_utf8(const std::string& gbk) {
    if (gbk.empty()) return std::string();
    // Malformed GBK gives nullopt here, so to_utf8 only sees well-formed text.
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
    return to_utf8(wide);
}

}  // namespace sheaf::platform
