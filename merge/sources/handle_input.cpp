#include "merge/sources/handle_input.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace sheaf {

namespace {

// The calling thread's buffer, while a thread_read_buffer of its own lives.
// A plain pointer, so that nothing thread-local has a destructor: at a
// thread's end MinGW frees its emulated thread-local storage and runs such
// destructors in no set order, and one can find its object already freed.
thread_local read_buffer* this_thread_buffer = nullptr;

std::uint64_t new_reader_id() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

class handle_input : public InputSource {
  public:
    handle_input(std::string description, std::shared_ptr<byte_source> bytes)
        : name_(std::move(description)), file_(std::move(bytes)) {}

    const std::string& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { pos_ = 0; }
    void unreadCh(char) override {
        if (pos_ > 0) --pos_;
    }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size();
        // A lying stream /Length sends QPDF anywhere: a position past every
        // file reads nothing, as a position past this one's end does.
        constexpr auto farthest = std::numeric_limits<qpdf_offset_t>::max();
        if (offset > 0 && base > farthest - offset) {
            pos_ = farthest;
            return;
        }
        if (base + offset < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
        pos_ = base + offset;
    }

    std::size_t read(char* out, std::size_t length) override {
        last_offset = pos_;
        if (pos_ >= size()) return 0;
        length = static_cast<std::size_t>(std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), size() - pos_));
        if (!this_thread_buffer) {
            std::size_t n = read_at(pos_, out, length);
            pos_ += static_cast<qpdf_offset_t>(n);
            return n;
        }
        read_buffer& buffer = *this_thread_buffer;
        std::size_t done = 0;
        while (done < length) {
            if (!buffered(buffer, pos_)) {
                // Long reads (stream data) go straight to the caller.
                if (length - done >= buffer.bytes.size() / 2) {
                    std::size_t n = read_at(pos_, out + done, length - done);
                    pos_ += static_cast<qpdf_offset_t>(n);
                    done += n;
                    break;
                }
                if (!fill(buffer, pos_)) break;
            }
            std::size_t at = static_cast<std::size_t>(pos_ - buffer.start);
            std::size_t n = std::min(length - done, buffer.length - at);
            std::memcpy(out + done, buffer.bytes.data() + at, n);
            pos_ += static_cast<qpdf_offset_t>(n);
            done += n;
        }
        return done;
    }

    // The offset of the next line end from here; the position moves past
    // the run of line-end characters there, or to the end of the file.
    qpdf_offset_t findAndSkipNextEOL() override {
        if (this_thread_buffer) return skip_line_in(*this_thread_buffer);
        char ch;
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') continue;
            qpdf_offset_t eol = pos_ - 1;
            while (read(&ch, 1) == 1) {
                if (ch != '\r' && ch != '\n') {
                    --pos_;
                    break;
                }
            }
            return eol;
        }
        return pos_;
    }

  private:
    // findAndSkipNextEOL on the bytes in `buffer`: QPDF asks for every line
    // of a cross-reference table, and a call per byte cost a fiftieth of a
    // run on many small sources.
    qpdf_offset_t skip_line_in(read_buffer& buffer) {
        auto line_end = [](char c) { return c == '\r' || c == '\n'; };
        bool found = false;
        qpdf_offset_t eol = 0;
        while (pos_ < size()) {
            if (!buffered(buffer, pos_) && !fill(buffer, pos_)) break;
            std::size_t at = static_cast<std::size_t>(pos_ - buffer.start);
            const char* bytes = buffer.bytes.data() + at;
            const std::size_t n = buffer.length - at;
            std::size_t i = 0;
            if (!found) {
                while (i < n && !line_end(bytes[i])) ++i;
                if (i < n) {
                    found = true;
                    eol = pos_ + static_cast<qpdf_offset_t>(i);
                }
            }
            if (found)
                while (i < n && line_end(bytes[i])) ++i;
            pos_ += static_cast<qpdf_offset_t>(i);
            if (found && i < n) break;
        }
        last_offset = pos_;
        return found ? eol : pos_;
    }

    bool buffered(const read_buffer& buffer, qpdf_offset_t at) const {
        return buffer.owner == id_ && at >= buffer.start &&
               at < buffer.start + static_cast<qpdf_offset_t>(buffer.length);
    }

    // Loads the buffer with a window holding `at`. Near the end it is the
    // file's last bytes: QPDF reads the trailer backwards from there. A file
    // smaller than the buffer comes in whole, with one read.
    bool fill(read_buffer& buffer, qpdf_offset_t at) {
        buffer.owner = 0;
        auto capacity = static_cast<qpdf_offset_t>(buffer.bytes.size());
        qpdf_offset_t start = std::max<qpdf_offset_t>(0, std::min(at, size() - capacity));
        auto wanted = static_cast<std::size_t>(std::min(capacity, size() - start));
        buffer.length = read_at(start, buffer.bytes.data(), wanted);
        if (start + static_cast<qpdf_offset_t>(buffer.length) <= at) return false;
        buffer.owner = id_;
        buffer.start = start;
        return true;
    }

    std::size_t read_at(qpdf_offset_t at, char* out, std::size_t length) {
        std::int64_t n = file_->read_at(at, out, length);
        if (n < 0) throw std::runtime_error(name_ + ": read error");
        return static_cast<std::size_t>(n);
    }

    qpdf_offset_t size() {
        if (size_ < 0) {
            size_ = file_->size();
            if (size_ < 0) throw std::runtime_error(name_ + ": cannot find its size");
        }
        return size_;
    }

    std::string name_;
    std::shared_ptr<byte_source> file_;
    const std::uint64_t id_ = new_reader_id();
    qpdf_offset_t pos_ = 0;
    qpdf_offset_t size_ = -1;
};

}  // namespace

thread_read_buffer::thread_read_buffer() : before_(this_thread_buffer) { this_thread_buffer = &buffer_; }

thread_read_buffer::~thread_read_buffer() { this_thread_buffer = before_; }

std::shared_ptr<InputSource> input_from(const std::string& description, std::shared_ptr<byte_source> bytes) {
    return std::make_shared<handle_input>(description, std::move(bytes));
}

std::shared_ptr<InputSource> input_from_handle(const std::string& description, platform::source_view handle) {
    class view_bytes : public byte_source {
      public:
        explicit view_bytes(platform::source_view view) : view_(view) {}
        std::int64_t read_at(std::int64_t offset, char* out, std::size_t length) override {
            return view_.read_at(offset, out, length);
        }
        std::int64_t size() override { return view_.size(); }

      private:
        platform::source_view view_;
    };
    return input_from(description, std::make_shared<view_bytes>(handle));
}

}  // namespace sheaf
