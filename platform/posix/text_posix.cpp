// Code-page conversions on POSIX systems, through iconv (part of glibc).
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/text.h"

namespace sheaf::platform {

std::optional<std::string> utf8_to_gbk(const std::string& utf8) {
    // CP936 is the Windows flavour of GBK, the one older Chinese tools used.
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // GBK never needs more bytes than UTF-8 for the same text.
    std::vector<char> in(utf8.begin(), utf8.end());
    std::vector<char> out(utf8.size() + 16);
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

}  // namespace sheaf::platform
