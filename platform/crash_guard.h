#pragma once
// The last line of defence against a file that makes a library crash: the
// work runs with a large stack, and a fatal signal (a stack overflow above
// all) ends the run with one line naming the file being read, after the
// pending files (platform/pending_files.h) are removed.
#include <functional>
#include <string>

namespace sheaf::platform {

// Runs `work` with a stack far larger than a process's usual 8 MB (on POSIX on
// a thread of its own, the caller waiting; on Windows the executable reserves
// it), under the fatal-signal handler. Returns what `work` returns.
int run_guarded(const std::function<int()>& work);

// The file the run is reading now: the one a crash names.
void set_crash_subject(const std::string& path) noexcept;

// The line a crash writes before the path.
inline constexpr const char* crash_line = "sheaf: 文件结构嵌套过深或已损坏: ";

}  // namespace sheaf::platform
