#pragma once
// The byte strings a typed password may have become in a protected PDF.
#include <string>
#include <vector>

namespace sheaf {

// Candidates in the order to try them, without repeats: the text as typed
// (UTF-8, what AES-256 expects); the single-byte encodings older revisions
// used (PDFDocEncoding, WinAnsi, MacRoman); the Chinese legacy code page
// (GBK), which older tools on Chinese Windows wrote; and last the empty
// password, which opens sources that carry only an owner password.
std::vector<std::string> password_candidates(const std::string& typed);

}  // namespace sheaf
