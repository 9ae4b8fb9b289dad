#include "platform/crash_subject.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/crash_guard.h"
#include "platform/text.h"

namespace sheaf::platform {

namespace {

// Each thread's own: the handler runs on the thread that crashed. Filled
// with bytes only, so the handler reads it without allocating or locking.
thread_local char subject[crash_subject_size];

}  // namespace

const char* crash_subject() noexcept { return subject; }

void set_crash_subject(const std::string& path) noexcept {
    // Escaped now: the handler can only copy bytes, and a name must not drive the terminal.
    std::size_t n = 0;
    try {
        const std::string shown = visible_text(path);
        n = std::min(shown.size(), sizeof subject - 1);
        std::memcpy(subject, shown.data(), n);
    } catch (...) {
        subject[n++] = '?';
    }
    subject[n] = '\0';
}

}  // namespace sheaf::platform
