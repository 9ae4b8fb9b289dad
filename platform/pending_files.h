#pragma once
// What this run would leave behind if it ended now: pending outputs under a
// temporary name, decrypted copies, a scratch folder it made. Each path is
// kept in the system's own form, built when it is recorded, so that a signal
// handler (or a console control handler on Windows) can remove them all
// without allocating or taking a lock.
#include <string>

namespace sheaf::platform {

struct pending_entry;

// Records a file to remove if the run ends abruptly.
pending_entry* note_pending_file(const std::string& p);
// Records a folder to remove, if empty, after the files.
pending_entry* note_pending_folder(const std::string& p);

// The entry is no longer this run's to remove: moved into place or removed.
// Null is allowed.
void forget_pending(pending_entry* entry) noexcept;

// Removes every recorded file, then every recorded folder that is empty.
// Async-signal-safe: only unlink and rmdir (DeleteFileW and
// RemoveDirectoryW on Windows) on strings built in advance.
void remove_pending_now() noexcept;

}  // namespace sheaf::platform
