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

clock::time_point last_shown;

// Whether a count is due: the first of a stage at once, the rest once the
// interval has passed.
bool due(bool first) {
    auto now = clock::now();
    if (!first && now - last_shown < title_interval) return false;
    last_shown = now;
    return true;
}

}  // namespace

void show_finding() { platform::show_title(progress_finding()); }

void show_opening(std::size_t number, std::size_t total) {
    if (due(number == 1)) platform::show_title(progress_opening(number, total));
}

void show_merging(std::size_t number, std::size_t total) {
    if (due(number == 1)) platform::show_title(progress_merging(number, total));
}

void show_writing(const char* file_name) {
    due(true);
    platform::show_title(progress_writing(file_name));
}

void show_writing(const char* file_name, int percent) {
    if (due(false)) platform::show_title(progress_writing(file_name, percent));
}

}  // namespace sheaf
