#include "platform/pending_files.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sheaf::platform {

namespace {

// Far more than one run keeps pending at once: the two outputs, and a copy
// per protected source until the scratch folder is cleaned.
constexpr int slot_count = 1 << 16;
std::atomic<char*> slots[slot_count];

void remove_now(const char* path) noexcept {
#ifdef _WIN32
    static wchar_t wide[32768];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 32768) > 0) DeleteFileW(wide);
#else
    unlink(path);
#endif
}

}  // namespace

void add_pending_file(const std::string& path) noexcept {
    char* copy = static_cast<char*>(std::malloc(path.size() + 1));
    if (!copy) return;
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (auto& slot : slots) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);
}

void forget_pending_file(const std::string& path) noexcept {
    for (auto& slot : slots) {
        char* recorded = slot.load();
        if (recorded && path == recorded && slot.compare_exchange_strong(recorded, nullptr)) {
            std::free(recorded);
            return;
        }
    }
}

void remove_pending_files() noexcept {
    for (auto& slot : slots)
        if (char* path = slot.load()) remove_now(path);
}

}  // namespace sheaf::platform
