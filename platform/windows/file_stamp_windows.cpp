#include <windows.h>

#include <io.h>

#include "platform/file_stamp.h"

namespace sheaf::platform {

file_stamp stamp_of(std::FILE* f) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (std::fflush(f) != 0) return {};
    auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
    auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
            std::int64_t(join(info.nFileSizeHigh, info.nFileSizeLow)),
            std::int64_t(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

}  // namespace sheaf::platform
