#include "platform/write_behind.h"

namespace sheaf::platform {

// Windows has no call that starts writing a range back without waiting for
// it; FlushFileBuffers would wait for the whole file each time. The system's
// own lazy writer and the final sync do the work.
void write_behind::advance() noexcept { unsent_ = 0; }

}  // namespace sheaf::platform
