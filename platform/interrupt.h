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

#ifndef _WIN32
// While it lives, the calling thread takes none of the interrupting signals,
// and neither does a thread it starts meanwhile: they go to the thread that
// runs the merge, so that the cleanup never runs beside a rename of that
// thread's.
class interrupts_elsewhere {
  public:
    interrupts_elsewhere() noexcept;
    ~interrupts_elsewhere();
    interrupts_elsewhere(const interrupts_elsewhere&) = delete;
    interrupts_elsewhere& operator=(const interrupts_elsewhere&) = delete;

  private:
    alignas(8) unsigned char before_[128];  // the thread's sigset_t, kept opaque here
};
#endif

}  // namespace sheaf::platform
