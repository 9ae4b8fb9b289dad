// The text conversions that are the same on every system.
#include "platform/text.h"

namespace sheaf::platform {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none
// (no overlong forms, no surrogates, nothing beyond U+10FFFF).
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned char c = byte(i);
    auto tail = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(k) >= lo && byte(k) <= hi; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return tail(i + 1, lo, hi) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return tail(i + 1, lo, hi) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// The code point of the well-formed sequence of `n` bytes at s[i].
char32_t code_point(const std::string& s, std::size_t i, std::size_t n) {
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(s[i]) & lead_bits[n];
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

bool drives_the_display(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string hex(const char* prefix, char32_t value, int digits) {
    std::string text = prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += "0123456789abcdef"[(value >> shift) & 0xF];
    return text;
}

std::string escape(char32_t c) {
    switch (c) {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return c < 0x80 ? hex("\\x", c, 2) : hex("\\u", c, 4);
    }
}

}  // namespace

std::string visible_text(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A run of printable ASCII, most of a path, goes over as it is: every
        // source's path is made visible as it is taken up, on both threads.
        std::size_t plain = i;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
        if (plain > i) {
            shown.append(text, i, plain - i);
            i = plain;
            continue;
        }
        std::size_t n = utf8_sequence(text, i);
        if (n == 0) {
            shown += hex("\\x", static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        char32_t c = code_point(text, i, n);
        if (drives_the_display(c))
            shown += escape(c);
        else
            shown.append(text, i, n);
        i += n;
    }
    return shown;
}

std::string readable_name(const std::string& bytes) {
    bool valid = true;
    for (std::size_t i = 0, n; valid && i < bytes.size(); i += n) valid = (n = utf8_sequence(bytes, i)) != 0;
    if (valid) return bytes;
    if (auto gbk = gbk_to_utf8(bytes)) return *gbk;
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8_sequence(bytes, i);
        if (n == 0) {
            text += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            text.append(bytes, i, n);
            i += n;
        }
    }
    return text;
}

}  // namespace sheaf::platform
