#pragma once
// How a run ends when the user or the system interrupts it.

namespace sheaf::platform {

// From here on, Ctrl-C, a kill (SIGTERM) or a closed terminal (SIGHUP) -- on
// Windows Ctrl-C, Ctrl-Break and a closed console window -- remove the run's
// pending files (pending_files.h), give the terminal its echo back and end
// the process as interrupted: by the signal itself on POSIX (status 128 +
// signal in a shell), with STATUS_CONTROL_C_EXIT on Windows.
void end_cleanly_when_interrupted();

// True once an interruption is ending the process: the exit on its way is
// that one, and a failure another thread meets meanwhile (its files being
// removed under it) is no failure to report.
bool ending_as_interrupted() noexcept;

}  // namespace sheaf::platform
