#include "merge/handle_input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>


namespace sheaf {

namespace {

class handle_input : public InputSource {
  public:
    handle_input(std::string description, platform::source_view handle, source_read_buffer& buffer)
        : name_(std::move(description)), file_(handle), buffer_(buffer) {}
    ~handle_input() override {
        if (buffer_.owner == this) buffer_.owner = nullptr;
    }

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
        std::size_t done = 0;
        while (done < length) {
            if (!buffered(pos_)) {
                // Long reads (stream data) go straight to the caller.
                if (length - done >= buffer_.bytes.size() / 2) {
                    std::size_t n = read_at(pos_, out + done, length - done);
                    pos_ += static_cast<qpdf_offset_t>(n);
                    done += n;
                    break;
                }
                if (!fill(pos_)) break;
            }
            std::size_t at = static_cast<std::size_t>(pos_ - buffer_.start);
            std::size_t n = std::min(length - done, buffer_.length - at);
            std::memcpy(out + done, buffer_.bytes.data() + at, n);
            pos_ += static_cast<qpdf_offset_t>(n);
            done += n;
        }
        return done;
    }

    // The offset of the next line end from here; the position moves past
    // the run of line-end characters there, or to the end of the file.
    qpdf_offset_t findAndSkipNextEOL() override {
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
    bool buffered(qpdf_offset_t at) const {
        return buffer_.owner == this && at >= buffer_.start &&
               at < buffer_.start + static_cast<qpdf_offset_t>(buffer_.length);
    }

    // Loads the buffer with a window holding `at`. Near the end it is the
    // file's last bytes: QPDF reads the trailer backwards from there. A file
    // smaller than the buffer comes in whole, with one read.
    bool fill(qpdf_offset_t at) {
        buffer_.owner = nullptr;
        auto capacity = static_cast<qpdf_offset_t>(buffer_.bytes.size());
        qpdf_offset_t start = std::max<qpdf_offset_t>(0, std::min(at, size() - capacity));
        auto wanted = static_cast<std::size_t>(std::min(capacity, size() - start));
        buffer_.length = read_at(start, buffer_.bytes.data(), wanted);
        if (start + static_cast<qpdf_offset_t>(buffer_.length) <= at) return false;
        buffer_.owner = this;
        buffer_.start = start;
        return true;
    }

    std::size_t read_at(qpdf_offset_t at, char* out, std::size_t length) {
        std::int64_t n = file_.read_at(at, out, length);
        if (n < 0) throw std::runtime_error(name_ + ": read error");
        return static_cast<std::size_t>(n);
    }

    qpdf_offset_t size() {
        if (size_ < 0) {
            size_ = file_.size();
            if (size_ < 0) throw std::runtime_error(name_ + ": cannot find its size");
        }
        return size_;
    }

    std::string name_;
    platform::source_view file_;
    source_read_buffer& buffer_;
    qpdf_offset_t pos_ = 0;
    qpdf_offset_t size_ = -1;
};

}  // namespace

std::shared_ptr<InputSource> input_from_handle(const std::string& description, platform::source_view handle,
                                               source_read_buffer& buffer) {
    return std::make_shared<handle_input>(description, handle, buffer);
}

}  // namespace sheaf
