#pragma once
// The file a crash names, kept for the fatal-signal handlers of both systems
// (platform/crash_guard.h). set_crash_subject fills it.
#include <cstddef>

namespace sheaf::platform {

// The most bytes the subject holds, its terminating NUL included.
inline constexpr std::size_t crash_subject_size = 4096;

// The calling thread's subject, escaped for the terminal and terminated;
// empty when none was set. Async-signal-safe: it only hands out the buffer.
const char* crash_subject() noexcept;

}  // namespace sheaf::platform
