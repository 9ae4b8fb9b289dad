// sheaf: merges every PDF under a folder into one, with a bookmark per source.
#include <cstdlib>
#include <exception>
#include <string>

#include "app/run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "shared/failure.h"
#include "shared/scratch.h"

#ifndef _WIN32
// The program's allocator on Linux is jemalloc (see CMakeLists.txt), which
// reads these settings at start: its heap and its own bookkeeping on
// transparent huge pages. A merge makes millions of small objects spread
// over a heap of some 100 MB; with 4 KiB pages the misses in the address
// translation cost a quarter of the run.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}
#endif

namespace {

// One line, once the decrypted copies are gone: they must not outlive a
// failed run any more than a finished one.
void report(const std::string& line) {
    sheaf::clean_scratch();
    sheaf::platform::write_error_line(line);
    sheaf::platform::hold_window_after_failure();
}

}  // namespace

int main() {
    sheaf::platform::end_cleanly_when_interrupted();
    sheaf::platform::raise_open_file_limit();
    try {
        sheaf::run();
    } catch (const sheaf::failure& e) {
        report(std::string("sheaf: ") + e.what());
        return 1;
    } catch (const std::exception& e) {
        report(std::string("sheaf: 意外错误: ") + e.what());
        return 1;
    } catch (...) {
        report("sheaf: 意外错误");
        return 1;
    }
    return 0;
}
