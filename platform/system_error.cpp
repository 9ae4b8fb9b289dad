// errno values, which both systems' C libraries set, sorted into kinds.
#include <cerrno>
#include <cstring>

#include "platform/system_error_codes.h"

namespace sheaf::platform {

// Several errno values may share one kind, so the kind alone cannot give the number back.
trouble trouble_of_errno(int e) {
    switch (e) {
        case 0: return trouble::device_error;  // a call that failed without saying why
        case ENOENT: return trouble::not_found;
        case EACCES:
        case EPERM: return trouble::access_denied;
        case ENOTDIR: return trouble::not_a_folder;
        case EISDIR: return trouble::is_a_folder;
        case ENOSPC: return trouble::disk_full;
#ifdef EDQUOT
        // A used-up quota counts as a full disk, even if the volume still has room.
        case EDQUOT: return trouble::disk_full;
#endif
        case EFBIG: return trouble::file_too_large;
        case EMFILE:
        case ENFILE: return trouble::too_many_open_files;
        case ENAMETOOLONG: return trouble::path_too_long;
        case EBUSY: return trouble::in_use;
#ifdef ETXTBSY
        case ETXTBSY: return trouble::in_use;
#endif
        case EROFS: return trouble::read_only;
        case EEXIST: return trouble::already_exists;
        case ENOMEM: return trouble::out_of_memory;
        case EIO: return trouble::device_error;
        // The number still reaches the caller in system_error::code, so system_text can word it.
        default: return trouble::other;
    }
}

// ENOSPC, for example, becomes {disk_full, ENOSPC, false}; the false marks the code as errno, not
// a Windows error.
system_error error_from_errno(int e) { return {trouble_of_errno(e), e, false}; }

// Copied at once, since a later strerror call may overwrite the C library's buffer.
std::string errno_text(int e) { return std::strerror(e); }

}  // namespace sheaf::platform
