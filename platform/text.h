#pragma once
// Text conversions that need the system's code-page support.
#include <optional>
#include <string>

namespace sheaf::platform {

// The UTF-8 text in the Chinese legacy code page (GBK, Windows code page 936),
// or nothing when the text is not valid UTF-8 or has characters outside it.
std::optional<std::string> utf8_to_gbk(const std::string& utf8);

// GBK bytes as UTF-8, or nothing when they are not valid GBK.
std::optional<std::string> gbk_to_utf8(const std::string& gbk);

// A file name's bytes as UTF-8 text for people to read. Valid UTF-8 stays as
// it is. Linux names that are not (GBK bytes, from an archive made on a
// Chinese Windows) are read as GBK; bytes that are neither keep every valid
// UTF-8 character, and each stray byte becomes U+FFFD.
std::string readable_name(const std::string& bytes);

// The text with every character that would drive a terminal or reorder the
// line written as an escape: C0 controls and DEL (\n, \x1b), C1 controls,
// the bidirectional marks, embeddings, overrides and isolates, and the line
// and paragraph separators (\u202e). Bytes that are not UTF-8 show as \xNN.
std::string visible_text(const std::string& text);

}  // namespace sheaf::platform
