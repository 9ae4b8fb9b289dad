// Interrupted runs on Windows.
#include <windows.h>

#include <atomic>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/pending_files.h"

namespace sheaf::platform {

namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own while the run goes on; ExitProcess stops the rest.
// Without it, some default handlers (Wine's among them) would report success.
BOOL WINAPI clean_up_and_exit(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            interrupted = true;
            remove_pending_now();
            restore_console();
            restore_title();
            ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return FALSE;
}

}  // namespace

bool ending_as_interrupted() noexcept { return interrupted; }

void end_cleanly_when_interrupted() { SetConsoleCtrlHandler(clean_up_and_exit, TRUE); }

}  // namespace sheaf::platform
