#pragma once
// Copies that stand in for sources in the merge, decrypted or repaired:
// new files in the scratch folder, readable by their owner only. A copy
// made vanishing has no name on Linux (not even a power cut leaves it) and
// goes with its last handle on Windows: not even a kill leaves it behind.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/system_error.h"
#include "shared/messages.h"

namespace sheaf {

// One copy being written. Like platform::pending_output, finishing keeps the
// file; dropped unfinished, the copy is closed and removed, so that no
// half-written copy outlives whatever interrupted it.
class scratch_copy {
  public:
    // A new file in this run's folder of copies inside the scratch folder,
    // named after the source (bare name `name`), or "<stem> (2).pdf" and so
    // on for a same-named source from another subfolder. Recorded for the
    // cleanup at once. `vanishing`: made so where the system can, and then
    // read through reader() once finished; a named copy otherwise. Throws
    // sheaf::failure.
    explicit scratch_copy(const std::string& name, bool vanishing = false);
    ~scratch_copy();
    scratch_copy(const scratch_copy&) = delete;
    scratch_copy& operator=(const scratch_copy&) = delete;

    std::FILE* file() const { return file_; }  // open for writing until finished
    // Where the copy is, or would be had it a name: the lines about it show this.
    const std::string& path() const { return path_; }
    // The finished copy, open for reading, when it is vanishing; else empty,
    // and it is opened at path().
    platform::source_file take_reader() { return std::move(reader_); }

    // Closes the copy, which stays for the scratch cleanup. When writing it
    // failed or closing it fails, removes it and ends the run with the line
    // for `what`: with the system's reason when the system refused a write
    // (the writer's `write_error`, or the one the file's error flag tells
    // of), else with the library's `library_reason`.
    void finish(message what, const std::string& library_reason, platform::system_error write_error = {});

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool vanishing_ = false;
    platform::source_file reader_;
    bool kept_ = false;
};

// A finished copy: where it is (or would be, had it a name), and the copy
// itself, open, when it is vanishing.
struct written_copy {
    std::string path;
    platform::source_file open;
};

}  // namespace sheaf
