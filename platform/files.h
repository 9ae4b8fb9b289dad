#pragma once
// File-system layer. Every path is UTF-8 text; the conversion to the
// system's own form happens here and nowhere else.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/system_error.h"

namespace sheaf::platform {

struct pending_entry;

std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& p);

// folder + the system's separator + name; no separator is added when folder
// already ends in one.
std::string join(const std::string& folder, const std::string& name);

// The absolute form of a relative path, resolved against the working folder;
// "" for a path that is already absolute, or empty.
std::string absolute_path(const std::string& p);

// The process's working folder, absolute; "" if it cannot be found.
std::string working_folder();

// Anything at all at the path: a file, a folder, a link (even a dangling one).
bool exists(const std::string& p);

bool is_folder(const std::string& p);

// Creates the folder and its missing parents. Throws operation_failed.
void create_folders(const std::string& p);

// Creates one folder that only its owner may enter. Throws operation_failed.
void create_private_folder(const std::string& p);

// A new folder of this run's own inside `parent`, named ".sheaf-" and six
// more characters, that only its owner may enter. A marker in it, locked
// for as long as the process lives, lets a later run prove that a leftover
// folder is sheaf's and that the run that made it has ended. Recorded as
// pending (pending_files.h) until removed. Throws operation_failed.
struct run_folder {
    std::string path;
    pending_entry* pending_marker = nullptr;
    pending_entry* pending_folder = nullptr;
};
run_folder create_run_folder(const std::string& parent);
// Removes the marker and then the folder, if that leaves it empty.
void remove_run_folder(run_folder& folder) noexcept;
// Removes the folders that ended runs left in `parent` (a killed run cannot
// clean up), with the files in them, and those of runs killed before they
// locked them (empty, or holding only a marker not yet written). Anything
// else stays, including a folder of a run still going and a folder that
// merely looks like one.
void remove_stale_run_folders(const std::string& parent) noexcept;

struct folder_entry {
    std::string name;
    bool is_folder = false;  // a folder, or a link leading to one
    bool is_link = false;
    // Neither a folder nor a regular file: a FIFO, a socket, a device, or a
    // link to one. Opening one may block or read forever.
    bool is_special = false;
};

// An open folder. Its entries are listed, and its subfolders opened, relative
// to it, so a walk reaches any depth the file system allows, whatever the
// length of the paths. Failures throw operation_failed naming the folder.
class open_folder {
  public:
    explicit open_folder(const std::string& p);
    open_folder(open_folder&& other) noexcept;
    open_folder& operator=(open_folder&&) = delete;
    ~open_folder();

    // The subfolder `name` (not a link); `shown` is its path, for messages.
    open_folder subfolder(const std::string& name, const std::string& shown) const;
    // Its entries in the system's own order. Call once.
    std::vector<folder_entry> list();
    // Whether its subfolder `name` is a run folder (create_run_folder), this
    // run's or another's, going on or ended: its marker, not just its name,
    // tells. Its files are the runs' own.
    bool is_run_folder(const std::string& name) const;

  private:
    open_folder() = default;
    std::string shown_;
    int fd_ = -1;        // POSIX: the open folder
    std::wstring full_;  // Windows: its full path, in the "\\?\" form
};

// Lists a folder in the system's own order. False when it cannot be listed,
// with the reason in *why when asked for.
bool list_folder(const std::string& p, std::vector<folder_entry>& entries, system_error* why = nullptr);

// Opens a file for reading raw bytes; nullptr with errno set on failure.
std::FILE* open_read(const std::string& p);

// What reads an open source: a copy of its handle, not an owner, valid while
// the source_file it came from (wherever that has moved) stays open.
class source_view {
  public:
    // Reads up to `length` bytes at `offset`, fewer only at the end of the
    // file. -1 with errno set on failure.
    std::int64_t read_at(std::int64_t offset, char* out, std::size_t length) const;
    // Its size in bytes; -1 with errno set on failure.
    std::int64_t size() const;
    // Which file it is, its size and when it last changed (on Windows the
    // file index, size and last-write time); length -1 on failure.
    file_stamp stamp() const noexcept;

  private:
    friend class source_file;
    explicit source_view(std::intptr_t native) noexcept : native_(native) {}
    std::intptr_t native_;
};

// A source opened for reading, owned: closed when it goes. It is the
// system's own handle (a descriptor, a Win32 handle), read at an offset, not
// a C library stream: the Windows C runtime holds at most 2,048 streams, and
// a merge keeps thousands of sources open at once.
class source_file {
  public:
    source_file() = default;
    source_file(source_file&& other) noexcept : native_(std::exchange(other.native_, closed)), opened_(other.opened_) {}
    source_file& operator=(source_file&& other) noexcept {
        if (this != &other) {
            close();
            native_ = std::exchange(other.native_, closed);
            opened_ = other.opened_;
        }
        return *this;
    }
    ~source_file() { close(); }

    explicit operator bool() const noexcept { return native_ != closed; }
    source_view view() const noexcept { return source_view(native_); }
    void close() noexcept;
    // False when the file was written, grown or cut since it was opened (a
    // sync client or an editor saving over it), or cannot be told. A closed
    // handle has nothing more to be read, and counts as unchanged.
    bool unchanged() const noexcept { return native_ == closed || view().stamp() == opened_; }
    // What the file was as it was opened.
    const file_stamp& opened_as() const noexcept { return opened_; }

  private:
    friend source_file open_source(const std::string& p);
    friend source_file source_of(std::FILE* f);
    static constexpr std::intptr_t closed = -1;  // also INVALID_HANDLE_VALUE
    std::intptr_t native_ = closed;              // a descriptor on POSIX, a HANDLE on Windows
    file_stamp opened_;                          // as it was when opened
};

// Opens a regular file as a source, without blocking on anything else (a
// FIFO, a device); an empty handle with errno set on failure.
source_file open_source(const std::string& p);

// The file `f` writes, opened again for reading as a source, with what it
// holds now as its stamp (flush `f` first): it stays open when `f` closes.
// An empty handle with errno set on failure.
source_file source_of(std::FILE* f);

// Creates a new file for writing, only its owner's, that no way the process
// ends can leave behind: on Linux it never has a name (it is made in the
// folder of `p`, O_TMPFILE), on Windows it is made at `p` and deleted as its
// last handle closes. Read it through source_of before closing it. nullptr
// with errno set when the system or the file system makes no such file.
std::FILE* create_vanishing_file(const std::string& p);

// Creates a new file for writing raw bytes that only its owner may read:
// it never replaces or follows anything already at the path. nullptr with
// errno set on failure (EEXIST when the name is taken).
std::FILE* create_private_file(const std::string& p);

// An output written without a final name and given it only once it is
// complete and on disk. On Linux it is an unnamed file in the output folder
// (O_TMPFILE), so a killed run leaves nothing; on Windows a file whose
// deletion is pending until just before the rename. Elsewhere, a hidden file
// in a run folder of the output folder (create_run_folder), which a later
// run removes if this one is killed. Finishing is explicit; an output that
// goes unfinished, however the writing ended, takes its file with it. Its
// writes go through a large buffer of its own: the outputs can be gigabytes.
class pending_output {
  public:
    // Creates the file. Throws operation_failed.
    explicit pending_output(const std::string& final_path);
    ~pending_output() { abandon(); }
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;

    std::FILE* file() const noexcept { return file_; }
    // Flushes, syncs, closes and renames over the final path, then syncs the
    // folder so the new name itself survives a power cut. Throws operation_failed.
    void finish();

  private:
    // Closes and deletes the file, if still there.
    void abandon() noexcept;
    void name_it();
    // Gives the new file its buffer; before anything is written.
    void buffer_large_writes();

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // file_'s, which is always closed before it goes
    std::string temp_path_;           // empty while the file has no name
    std::string final_path_;
    pending_entry* pending_ = nullptr;
    run_folder folder_;  // where a named file lives, when the system has no other way
};

// Appends the whole content of the file at `from` to `to`, at its current
// position, letting the system copy the bytes (or share them, where the file
// system can). Returns the number of bytes copied. Throws operation_failed
// naming `from` when reading fails and `to_path` when writing does.
std::int64_t copy_file_into(const std::string& from, std::FILE* to, const std::string& to_path);

// Deletes a plain file; false if it could not be removed.
bool remove_file(const std::string& p) noexcept;
// Deletes an empty folder; false if it could not be removed (not empty, gone, ...).
bool remove_empty_folder(const std::string& p) noexcept;

// Lets the process keep as many files open as the system allows.
void raise_open_file_limit() noexcept;

// How many files the process may have open at once; 0 when the system sets
// no such limit.
std::uint64_t open_file_limit() noexcept;

}  // namespace sheaf::platform
