#include "platform/pending_files.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide.h"
#else
#include <unistd.h>
#endif

namespace sheaf::platform {

#ifdef _WIN32
using native_string = std::wstring;
native_string native_form(const std::string& p) { return native_path(p); }
void remove_file_now(const native_string& p) noexcept { DeleteFileW(p.c_str()); }
void remove_folder_now(const native_string& p) noexcept { RemoveDirectoryW(p.c_str()); }
#else
using native_string = std::string;
native_string native_form(const std::string& p) { return p; }
void remove_file_now(const native_string& p) noexcept { unlink(p.c_str()); }
void remove_folder_now(const native_string& p) noexcept { rmdir(p.c_str()); }
#endif

// Entries are never freed: a handler may be reading any of them. A run
// records a few per protected source at most.
struct pending_entry {
    native_string path;
    bool folder = false;
    std::atomic<bool> live{true};
    pending_entry* next = nullptr;
};

namespace {

std::atomic<pending_entry*> newest{nullptr};

pending_entry* note(const std::string& p, bool folder) {
    auto* entry = new pending_entry;
    entry->path = native_form(p);
    entry->folder = folder;
    // Published only once complete: a handler sees all of it or none. Any
    // thread may record: one that got in between is found and linked to.
    pending_entry* head = newest.load(std::memory_order_acquire);
    do {
        entry->next = head;
    } while (!newest.compare_exchange_weak(head, entry, std::memory_order_release, std::memory_order_acquire));
    return entry;
}

void remove_all(bool folders) noexcept {
    for (pending_entry* e = newest.load(std::memory_order_acquire); e; e = e->next) {
        if (e->folder != folders || !e->live.exchange(false)) continue;
        if (folders)
            remove_folder_now(e->path);
        else
            remove_file_now(e->path);
    }
}

}  // namespace

pending_entry* note_pending_file(const std::string& p) { return note(p, false); }

pending_entry* note_pending_folder(const std::string& p) { return note(p, true); }

void forget_pending(pending_entry* entry) noexcept {
    if (entry) entry->live.store(false);
}

void remove_pending_now() noexcept {
    remove_all(false);
    remove_all(true);  // the newest first: a folder's subfolders before it
}

}  // namespace sheaf::platform
