#pragma once
// Text conversions that need the system's code-page support.
#include <optional>
#include <string>

namespace sheaf::platform {

// The UTF-8 text in the Chinese legacy code page (GBK, Windows code page 936),
// or nothing when the text is not valid UTF-8 or has characters outside it.
std::optional<std::string> utf8_to_gbk(const std::string& utf8);

}  // namespace sheaf::platform
