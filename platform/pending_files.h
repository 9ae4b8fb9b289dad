#pragma once
// Files this run has made and must not leave behind however it ends: outputs
// still under their temporary name, decrypted copies of protected sources.
// The platform layer records each one as it creates it and forgets it once it
// is renamed into place or removed. The list is kept as ready-made C strings
// in fixed slots, so that a handler for a fatal signal (or for an interrupt)
// can remove the files without allocating or locking anything.
#include <string>

namespace sheaf::platform {

// Records a file; a path that finds no free slot is left out.
void add_pending_file(const std::string& path) noexcept;
// Forgets a recorded file (it has been renamed into place or removed).
void forget_pending_file(const std::string& path) noexcept;
// Removes every recorded file. Async-signal-safe: only for the moment the
// process is about to end.
void remove_pending_files() noexcept;

}  // namespace sheaf::platform
