#include "shared/progress.h"

#include <chrono>

#include "platform/console.h"
#include "shared/messages.h"

namespace sheaf {

namespace {

using clock = std::chrono::steady_clock;

// A title that changes faster than this only flickers, and each change costs
// a call into the console.
constexpr auto title_interval = std::chrono::milliseconds(250);

clock::time_point last_count_shown;

}  // namespace

void show_finding() { platform::show_title(progress_finding()); }

void show_merging(std::size_t number, std::size_t total) {
    auto now = clock::now();
    // The first source shows at once.
    if (number != 1 && now - last_count_shown < title_interval) return;
    last_count_shown = now;
    platform::show_title(progress_merging(number, total));
}

void show_writing(const char* file_name) { platform::show_title(progress_writing(file_name)); }

}  // namespace sheaf
