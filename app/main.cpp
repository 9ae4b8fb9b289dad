// sheaf: merges every PDF under a folder into one, with a bookmark per source.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "app/run.h"
#include "platform/console.h"
#include "platform/crash_guard.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/pending_files.h"
#include "shared/failure.h"
#include "shared/messages.h"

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

// One line: the decrypted copies went with the run's scratch space as the
// failure left the run.
void report(const std::string& line) {
    // The handler of an interruption removed the files this run was writing,
    // which may be why the run failed: the process ends as interrupted, silently.
    if (sheaf::platform::ending_as_interrupted()) return;
    // The window that keeps the line open shows its own title again.
    sheaf::platform::restore_title();
    sheaf::platform::write_error_line("sheaf: " + line);
    sheaf::platform::hold_window_after_failure(sheaf::press_enter_to_close);
}

// Set once main has the run's ending, its line written if it failed.
std::atomic<bool> ended_through_main{false};

// Any other way out of the process: a library that calls exit() itself
// (MuPDF does on an error outside its try blocks, and its own messages are
// kept quiet) still ends with a line, nonzero, and nothing left behind.
void on_exit_elsewhere() {
    if (ended_through_main || sheaf::platform::ending_as_interrupted()) return;
    sheaf::platform::remove_pending_now();
    report(sheaf::line(sheaf::message::unexpected));
    std::_Exit(1);
}

// The run, with every failure turned into its one line.
int run_and_report() {
    try {
        sheaf::run();
        return 0;
    } catch (const sheaf::failure& e) {
        report(e.what());
    } catch (const sheaf::platform::operation_failed& e) {
        report(sheaf::line(e));
    } catch (const std::bad_alloc&) {
        report(sheaf::line(sheaf::message::out_of_memory));
    } catch (const std::exception& e) {
        report(sheaf::line(sheaf::message::unexpected, {}, {}, e.what()));
    } catch (...) {
        report(sheaf::line(sheaf::message::unexpected));
    }
    return 1;
}

}  // namespace

int main() {
    std::atexit(on_exit_elsewhere);
    sheaf::platform::end_cleanly_when_interrupted();
    sheaf::platform::raise_open_file_limit();
    int status = sheaf::platform::run_guarded(run_and_report);
    // A console that goes on (cmd, PowerShell) gets its title back.
    sheaf::platform::restore_title();
    ended_through_main = true;
    return status;
}
