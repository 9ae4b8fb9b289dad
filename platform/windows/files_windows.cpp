// File handles, atomic outputs and process limits on Windows. Every name goes
// to the system as UTF-16; the C runtime's narrow calls would use the ANSI
// code page and lose characters.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/pending_files.h"
#include "platform/run_folder_marker.h"
#include "platform/windows/wide.h"
#include "platform/system_error_codes.h"

namespace sheaf::platform {

namespace {

// The full path in the "\\?\" form, which lifts the plain form's limit of
// 260 characters (MAX_PATH); the plain path when it has no full form.
std::wstring long_form(const std::wstring& plain) {
    DWORD size = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
    if (size == 0) return plain;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(plain.c_str(), size, full.data(), nullptr);
    full.resize(size);
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

std::wstring native_path(const std::string& p) {
    std::wstring plain = fs_path(p).wstring();
    if (plain.size() < 200) {
        DWORD full = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
        if (full != 0 && full < MAX_PATH - 12) return plain;
    }
    return long_form(plain);
}

namespace {

std::wstring wide_path(const std::string& p) { return native_path(p); }

[[noreturn]] void fail_folder(const std::string& shown, DWORD error) {
    throw operation_failed(operation::list_folder, shown, error_from_windows(error));
}

void classify(const WIN32_FIND_DATAW& data, folder_entry& e) {
    e.is_folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    e.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

void set_errno_from_last_error() { set_errno_from_windows(GetLastError()); }

// A stdio stream on a handle the caller opened; closes the handle on failure.
std::FILE* stream_on(HANDLE h, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (!f) {
        int saved = errno;
        _close(fd);
        errno = saved;
    }
    return f;
}

// A security descriptor that lets only the current user in, and nobody else.
struct owner_only {
    std::vector<unsigned char> user;
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

    bool make() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user.resize(size);
        bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        if (!ok) return false;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* list = reinterpret_cast<ACL*>(acl.data());
        if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return false;
        attributes.lpSecurityDescriptor = &descriptor;
        return true;
    }
};

}  // namespace

open_folder::open_folder(const std::string& p) : shown_(p) {
    if (p.empty()) fail_folder(p, ERROR_PATH_NOT_FOUND);
    full_ = long_form(fs_path(p).wstring());
    while (full_.size() > 7 && (full_.back() == L'\\' || full_.back() == L'/')) full_.pop_back();
    DWORD attributes = GetFileAttributesW(full_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail_folder(p, GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail_folder(p, ERROR_DIRECTORY);
}

open_folder::open_folder(open_folder&& other) noexcept
    : shown_(std::move(other.shown_)), fd_(other.fd_), full_(std::move(other.full_)) {}

open_folder::~open_folder() = default;

open_folder open_folder::subfolder(const std::string& name, const std::string& shown) const {
    open_folder sub;
    sub.shown_ = shown;
    sub.full_ = full_ + L"\\" + to_wide(name);
    return sub;
}

bool open_folder::is_run_folder(const std::string& name) const {
    if (name.size() != run_folder_name_length || name.compare(0, sizeof run_folder_prefix - 1, run_folder_prefix) != 0)
        return false;
    // The run that made it may hold its marker open for writing.
    HANDLE marker = CreateFileW((full_ + L"\\" + to_wide(name) + L"\\" + to_wide(run_marker_name)).c_str(),
                                GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return false;
    char text[sizeof run_marker_text] = {};
    DWORD got = 0;
    const bool marked = ReadFile(marker, text, sizeof text, &got, nullptr) && got == sizeof text - 1 &&
                        std::memcmp(text, run_marker_text, got) == 0;
    CloseHandle(marker);
    return marked;
}

std::vector<folder_entry> open_folder::list() {
    std::vector<folder_entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((full_ + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return entries;  // a drive's root without entries
        fail_folder(shown_, error);
    }
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        folder_entry e;
        e.name = to_utf8(data.cFileName);
        classify(data, e);
        entries.push_back(std::move(e));
    } while (FindNextFileW(find, &data));
    DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) fail_folder(shown_, error);
    return entries;
}

namespace {

// Others may still read, write, rename or delete the file while it is open,
// as on POSIX: a merge.pdf that is itself a source can then be replaced.
HANDLE open_shared(const std::string& p) {
    if (p.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide_path(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::FILE* open_read(const std::string& p) {
    HANDLE h = open_shared(p);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return nullptr;
    }
    return stream_on(h, _O_RDONLY, "rb");
}

source_file open_source(const std::string& p) {
    source_file f;
    if (p.empty()) {
        errno = ENOENT;
        return f;
    }
    // No program may write to a source while the run holds it; one that
    // already is makes it "in use". Others may still read it, and rename or
    // delete it: a sync client or an editor that saves by replacing the
    // file leaves this one as it was.
    HANDLE h = CreateFileW(wide_path(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return f;
    }
    // A device or a pipe could block or read forever.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EINVAL;
        return f;
    }
    f.native_ = reinterpret_cast<std::intptr_t>(h);
    f.opened_ = f.view().stamp();
    return f;
}

std::int64_t source_view::read_at(std::int64_t offset, char* out, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
        // On a handle opened for plain reads, the offset rides in the OVERLAPPED.
        OVERLAPPED at{};
        const auto where = static_cast<std::uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(length - done, DWORD(1) << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(native_), out + done, want, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            set_errno_from_last_error();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t source_view::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(native_), &size)) {
        set_errno_from_last_error();
        return -1;
    }
    return size.QuadPart;
}

file_stamp source_view::stamp() const noexcept {
    const auto h = reinterpret_cast<HANDLE>(native_);
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(h, &info) || !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return {};
    auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
            std::int64_t(join(info.nFileSizeHigh, info.nFileSizeLow)), basic.LastWriteTime.QuadPart,
            basic.ChangeTime.QuadPart};
}

void source_file::close() noexcept {
    if (native_ != closed) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = closed;
}

source_file source_of(std::FILE* f) {
    source_file copy;
    HANDLE writing = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    HANDLE h = nullptr;
    if (writing == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), writing, GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        set_errno_from_last_error();
        return copy;
    }
    copy.native_ = reinterpret_cast<std::intptr_t>(h);
    copy.opened_ = copy.view().stamp();
    return copy;
}

namespace {

// A new file at `p` that only its owner may open, with the access and the
// attributes asked for. CREATE_NEW never replaces anything, and a reparse
// point at the name counts as taken. Others may read it, and delete it
// while it is open (an interrupted run removes it so), never write it.
// INVALID_HANDLE_VALUE with errno set on failure.
HANDLE create_new_private(const std::string& p, DWORD access, DWORD attributes) {
    if (p.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    owner_only security;
    if (!security.make()) {
        set_errno_from_last_error();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(wide_path(p).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, &security.attributes,
                           CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_last_error();
    return h;
}

}  // namespace

std::FILE* create_vanishing_file(const std::string& p) {
    // Deleted as the last handle to it closes, which the system does for a
    // process that is killed too.
    HANDLE h = create_new_private(p, GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    return h == INVALID_HANDLE_VALUE ? nullptr : stream_on(h, _O_RDWR, "wb");
}

std::FILE* create_private_file(const std::string& p) {
    HANDLE h = create_new_private(p, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    std::FILE* f = stream_on(h, _O_WRONLY, "wb");
    if (!f) {
        int saved = errno;
        DeleteFileW(wide_path(p).c_str());
        errno = saved;
    }
    return f;
}

namespace {

// Whether the file goes when its last handle closes: set while it is
// written, so a run ended any way at all (even killed) leaves nothing.
bool set_delete_pending(HANDLE h, bool pending) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

HANDLE handle_of(std::FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

}  // namespace

pending_output::pending_output(const std::string& final_path) : final_path_(final_path) {
    // A hidden name beside the final one, so the rename never crosses volumes.
    auto cut = final_path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : final_path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? final_path : final_path.substr(cut + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "." + name + "." + std::to_string(random() % 1000000);
        HANDLE h = CreateFileW(wide_path(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            throw operation_failed(operation::write_file, final_path, error_from_windows(error));
        }
        // A system that cannot mark it still gets it removed on every ending
        // the program sees (the pending-file registry).
        if (!set_delete_pending(h, true)) pending_ = note_pending_file(temp);
        file_ = stream_on(h, _O_WRONLY, "wb");
        temp_path_ = temp;
        if (!file_) {
            system_error why = error_from_errno(errno);
            abandon();
            throw operation_failed(operation::write_file, final_path, why);
        }
        buffer_large_writes();
        return;
    }
    throw operation_failed(operation::write_file, final_path, error_from_windows(ERROR_FILE_EXISTS));
}

void pending_output::finish() {
    system_error why;
    bool failed = std::fflush(file_) != 0;
    if (failed) why = error_from_errno(errno);
    if (!failed && !FlushFileBuffers(handle_of(file_))) {
        failed = true;
        why = error_from_windows(GetLastError());
    }
    // Kept from here on: named, and about to be renamed.
    if (!failed && !pending_) {
        pending_ = note_pending_file(temp_path_);
        if (!set_delete_pending(handle_of(file_), false)) {
            failed = true;
            why = error_from_windows(GetLastError());
        }
    }
    if (std::fclose(file_) != 0 && !failed) {
        failed = true;
        why = error_from_errno(errno);
    }
    file_ = nullptr;
    if (!failed && !MoveFileExW(wide_path(temp_path_).c_str(), wide_path(final_path_).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed = true;
        why = error_from_windows(GetLastError());
    }
    // Unless renamed, the temporary file goes with this object.
    if (failed) throw operation_failed(operation::write_file, final_path_, why);
    forget_pending(pending_);
    pending_ = nullptr;
    temp_path_.clear();
}

void pending_output::abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) DeleteFileW(wide_path(temp_path_).c_str());
    temp_path_.clear();
    forget_pending(pending_);
    pending_ = nullptr;
}

std::int64_t copy_file_into(const std::string& from, std::FILE* to, const std::string& to_path) {
    std::FILE* in = open_read(from);
    if (!in) throw operation_failed(operation::copy_file, from, last_system_error());
    bool failed = false;
    bool writing = false;  // the failure was the target's (a full disk), not the source's
    system_error why;
    std::int64_t copied = 0;
    std::vector<char> buf(std::size_t(1) << 20);
    // Blocks this large pass stdio's buffer by and go straight to the file.
    while (!failed) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0 && std::fwrite(buf.data(), 1, n, to) != n) {
            failed = true;
            writing = true;
            why = error_from_errno(errno);
        }
        copied += static_cast<std::int64_t>(n);
        if (n < buf.size()) {
            if (std::ferror(in) && !failed) {
                failed = true;
                why = error_from_errno(errno);
            }
            break;
        }
    }
    std::fclose(in);
    if (failed)
        throw operation_failed(writing ? operation::write_file : operation::copy_file, writing ? to_path : from, why);
    return copied;
}

void create_private_folder(const std::string& p) {
    owner_only security;
    if (!security.make() || !CreateDirectoryW(wide_path(p).c_str(), &security.attributes)) {
        throw operation_failed(operation::create_folder, p, error_from_windows(GetLastError()));
    }
}

namespace {

// Markers of this run's folders, by folder: open until the folder goes.
std::vector<std::pair<std::string, HANDLE>> open_markers;

// The marker of a run folder, held open without leave to delete or write it
// for as long as the folder lives: a later run that can open it so knows
// the run has ended.
bool mark_run_folder(const std::string& folder, const owner_only& security) {
    HANDLE h =
        CreateFileW(wide_path(join(folder, run_marker_name)).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                    const_cast<SECURITY_ATTRIBUTES*>(&security.attributes), CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const DWORD size = sizeof run_marker_text - 1;
    if (!WriteFile(h, run_marker_text, size, &done, nullptr) || done != size) {
        CloseHandle(h);
        return false;
    }
    open_markers.emplace_back(folder, h);
    return true;
}

void close_marker(const std::string& folder) noexcept {
    for (auto it = open_markers.begin(); it != open_markers.end(); ++it) {
        if (it->first != folder) continue;
        CloseHandle(it->second);
        open_markers.erase(it);
        return;
    }
}

enum class run_folder_state { in_use, ended, unmarked };

// Whether the folder at `full` (long form) is a run folder whose run has
// ended, one whose run is still on (or not sheaf's), or one without a
// marker: made by a run killed before it marked it, or by one about to.
// An ended one's marker is returned open, so no other run takes it meanwhile.
run_folder_state state_of_run_folder(const std::wstring& full, HANDLE& marker) {
    marker =
        CreateFileW((full + L"\\" + to_wide(run_marker_name)).c_str(), GENERIC_READ | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (marker == INVALID_HANDLE_VALUE)  // gone, or its run still holds it
        return GetLastError() == ERROR_FILE_NOT_FOUND ? run_folder_state::unmarked : run_folder_state::in_use;
    char text[sizeof run_marker_text] = {};
    DWORD got = 0;
    if (ReadFile(marker, text, sizeof text, &got, nullptr) && got == sizeof text - 1 &&
        std::memcmp(text, run_marker_text, got) == 0)
        return run_folder_state::ended;
    CloseHandle(marker);
    return run_folder_state::in_use;
}

void empty_and_remove(const std::wstring& full) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((full + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((full + L"\\" + data.cFileName).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

run_folder create_run_folder(const std::string& parent) {
    owner_only security;
    if (!security.make()) throw operation_failed(operation::create_folder, parent, error_from_windows(GetLastError()));
    std::random_device random;
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = run_folder_prefix;
        for (int i = 0; i < 6; ++i) name += digits[random() % 36];
        std::string folder = join(parent, name);
        // Recorded before it exists: an interruption at any moment leaves nothing.
        run_folder made{folder, note_pending_file(join(folder, run_marker_name)), note_pending_folder(folder)};
        if (!CreateDirectoryW(wide_path(folder).c_str(), &security.attributes)) {
            DWORD error = GetLastError();
            forget_pending(made.pending_marker);  // not ours
            forget_pending(made.pending_folder);
            if (error == ERROR_ALREADY_EXISTS) continue;
            throw operation_failed(operation::create_folder, parent, error_from_windows(error));
        }
        if (!mark_run_folder(folder, security)) {
            DWORD error = GetLastError();
            remove_run_folder(made);
            // Removed as a killed run's leftover by another run: another name.
            if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) continue;
            throw operation_failed(operation::create_folder, folder, error_from_windows(error));
        }
        return made;
    }
    throw operation_failed(operation::create_folder, parent, error_from_windows(ERROR_ALREADY_EXISTS));
}

void remove_run_folder(run_folder& folder) noexcept {
    if (folder.path.empty()) return;
    close_marker(folder.path);
    DeleteFileW(wide_path(join(folder.path, run_marker_name)).c_str());
    RemoveDirectoryW(wide_path(folder.path).c_str());
    forget_pending(folder.pending_marker);
    forget_pending(folder.pending_folder);
    folder = run_folder{};
}

void remove_stale_run_folders(const std::string& parent) noexcept {
    try {
        std::wstring base = long_form(fs_path(parent).wstring());
        WIN32_FIND_DATAW data;
        std::wstring pattern = base + L"\\" + to_wide(run_folder_prefix) + L"*";
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) return;
        std::vector<std::wstring> candidates;
        do {
            const bool plain_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                      !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (plain_folder && std::wcslen(data.cFileName) == run_folder_name_length)
                candidates.push_back(base + L"\\" + data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        for (const auto& full : candidates) {
            HANDLE marker = INVALID_HANDLE_VALUE;
            switch (state_of_run_folder(full, marker)) {
                case run_folder_state::ended:
                    empty_and_remove(full);  // the marker goes once its handle closes
                    CloseHandle(marker);
                    RemoveDirectoryW(full.c_str());
                    break;
                case run_folder_state::unmarked:
                    // Only when empty: a run about to mark it takes another name.
                    RemoveDirectoryW(full.c_str());
                    break;
                case run_folder_state::in_use: break;
            }
        }
    } catch (...) {
        // Out of memory while looking: the leftovers wait for another run.
    }
}

// Sources are Win32 handles, which the C runtime's stream table (512 at
// the start, 2,048 at most) does not count; the system's own limit on
// handles is in the millions.
void raise_open_file_limit() noexcept {}

// Handles are limited only by memory.
std::uint64_t open_file_limit() noexcept { return 0; }

}  // namespace sheaf::platform
