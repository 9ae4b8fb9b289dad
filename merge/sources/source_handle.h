#pragma once
// A source's file, which the run may close while it reads other sources and
// opens again when it is read: a bounded number of sources are open at any
// time, whatever their number. Opened again, it must be the very file first
// opened, unchanged; one that changed or went in between is not read again,
// and the run ends naming it.
#include <memory>
#include <string>
#include <utility>

#include <qpdf/InputSource.hh>

#include "platform/files.h"
#include "shared/failure.h"
#include "shared/messages.h"

namespace sheaf {

class reopening_file;

// A place among the copies kept open, up to half of sources_kept_open():
// taken before a copy is made, so that two threads making copies at once
// cannot both take the last one. A handle made from the copy holds the place
// until the copy closes; a place that no handle took is given back as it goes.
class copy_place {
  public:
    // A place, when one is free; else none, and the copy is a named file.
    static copy_place take();
    copy_place() = default;
    copy_place(copy_place&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    copy_place& operator=(copy_place&& other) noexcept;
    ~copy_place();
    explicit operator bool() const noexcept { return held_; }

  private:
    friend class source_handle;
    bool held_ = false;
};

class source_handle {
  public:
    source_handle() = default;
    // Opens the file at `p`: an empty handle with the system's error set
    // (platform::last_system_error) when it cannot.
    explicit source_handle(const std::string& p);
    // A copy this run wrote and holds open (`open`, at `p` or with no name),
    // in `place`: it stays open until the handle goes, and is never opened
    // again.
    source_handle(platform::source_file open, const std::string& p, copy_place place);
    source_handle(source_handle&& other) noexcept = default;
    source_handle& operator=(source_handle&& other) noexcept;
    // Closes the file for good: readers still about read nothing from then on.
    ~source_handle();

    explicit operator bool() const noexcept { return file_ != nullptr; }

    // QPDF's reader of the file (handle_input.h). It may outlive the handle.
    std::shared_ptr<InputSource> input(const std::string& description) const;

    // The file kept open as long as this lives, for a reader that takes the
    // system's handle (MuPDF).
    class held {
      public:
        explicit held(std::shared_ptr<reopening_file> file) : file_(std::move(file)) {}
        held(const held&) = delete;
        held& operator=(const held&) = delete;
        ~held();
        platform::source_view view() const;

      private:
        std::shared_ptr<reopening_file> file_;
    };
    // Throws changed_during_merge naming `shown` when the file is not the
    // file first opened, sheaf::failure when it cannot be opened again.
    held hold(const std::string& shown) const;

    // Throws changed_during_merge naming `shown` when the file was found
    // changed or gone as it was opened again, or, still open, has changed
    // since it was first opened; sheaf::failure when it could not be read.
    void check_read_whole(const std::string& shown) const;

  private:
    std::shared_ptr<reopening_file> file_;
};

// A source found changed or gone while it was merged: the merged document
// would hold a mix of its old and new bytes. The merge pass starts over on
// it; anywhere else it is the run's line, as any failure.
struct changed_during_merge : failure {
    explicit changed_during_merge(const std::string& source_path)
        : failure(line(message::source_changed, source_path)), path(source_path) {}
    std::string path;
};

// How many sources are open at most, while none is held.
std::size_t sources_kept_open();

}  // namespace sheaf
