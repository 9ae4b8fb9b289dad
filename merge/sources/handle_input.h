#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

#include "platform/files.h"

namespace sheaf {

// A window of one reader's file. Readers are told apart by a number that is
// never used twice, so a new reader at a freed one's address, or a reader
// freed on another thread, can never take bytes that are not its own.
struct read_buffer {
    std::vector<char> bytes = std::vector<char>(std::size_t(1) << 17);
    std::uint64_t owner = 0;  // the reader whose bytes it holds; 0 for none
    std::int64_t start = 0;
    std::size_t length = 0;
};

// The read buffer of the thread that makes it, for as long as it lives (made
// and dropped on that thread, innermost first). A thread reads one source
// at a time (its objects, then at write time its streams), so one buffer
// serves all the readers used on it: thousands of open sources cost no
// buffer each. Without one, a thread's reads go to the file one by one.
class thread_read_buffer {
  public:
    thread_read_buffer();
    ~thread_read_buffer();
    thread_read_buffer(const thread_read_buffer&) = delete;
    thread_read_buffer& operator=(const thread_read_buffer&) = delete;

  private:
    read_buffer buffer_;
    read_buffer* before_;
};

// What a reader reads: bytes at an offset, and how many there are. -1 with
// errno set on failure.
class byte_source {
  public:
    virtual ~byte_source() = default;
    virtual std::int64_t read_at(std::int64_t offset, char* out, std::size_t length) = 0;
    virtual std::int64_t size() = 0;
};

// QPDF's reader for a source. It keeps the position itself and reads at an
// offset: QPDF's own file reader asks the C library for the position on
// every call, a system call each time. Small reads go through the calling
// thread's thread_read_buffer. A reader may move from one thread to another
// between reads.
std::shared_ptr<InputSource> input_from(const std::string& description, std::shared_ptr<byte_source> bytes);

// The same for an open handle, which stays owned by the caller and must stay
// open as long as the document, or any copy of its streams, is read.
std::shared_ptr<InputSource> input_from_handle(const std::string& description, platform::source_view handle);

}  // namespace sheaf
