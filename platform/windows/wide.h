#pragma once
// UTF-8 <-> UTF-16 for the Windows side of the platform layer.
#include <string>
#include <string_view>

namespace sheaf::platform {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace sheaf::platform
