// Code-page conversions on POSIX systems, through iconv (part of glibc).
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/text.h"

namespace sheaf::platform {

namespace {

// CP936 is the Windows flavour of GBK, the one older Chinese tools used.
iconv_t open_gbk(bool to_gbk) {
    iconv_t cd = to_gbk ? iconv_open("CP936", "UTF-8") : iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = to_gbk ? iconv_open("GBK", "UTF-8") : iconv_open("UTF-8", "GBK");
    return cd;
}

// The whole text converted, or nothing when any of it does not convert.
std::optional<std::string> convert(bool to_gbk, const std::string& text) {
    iconv_t cd = open_gbk(to_gbk);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Neither direction ever needs more than twice the bytes (GBK's two bytes
    // become at most three in UTF-8).
    std::vector<char> in(text.begin(), text.end());
    std::vector<char> out(text.size() * 2 + 16);
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok || in_left != 0) return std::nullopt;
    return std::string(out.data(), out_ptr);
}

}  // namespace

std::optional<std::string> utf8_to_gbk(const std::string& utf8) { return convert(true, utf8); }

std::optional<std::string> gbk_to_utf8(const std::string& gbk) { return convert(false, gbk); }

}  // namespace sheaf::platform
