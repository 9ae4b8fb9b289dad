#include <windows.h>

#include <io.h>

#include "platform/file_stamp.h"

namespace sheaf::platform {

file_stamp stamp_of(std::FILE* f) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
    auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    // The write time is left out: the system may move it when a handle
    // closes, after the stamp was taken.
    return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
            std::int64_t(join(info.nFileSizeHigh, info.nFileSizeLow)), 0};
}

}  // namespace sheaf::platform
