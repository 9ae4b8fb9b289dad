#include "merge/common/bounded_read.h"

#include <exception>
#include <new>

#include <qpdf/Pipeline.hh>

namespace sheaf {

namespace {

struct past_limit : std::exception {
    const char* what() const noexcept override { return "stream data past the limit"; }
};

// Keeps what passes through it; past the limit it throws, which ends QPDF's
// decoding of the stream there (QPDF catches it and reports a failed read).
class bounded_pipeline : public Pipeline {
  public:
    bounded_pipeline(std::string& bytes, std::size_t limit)
        : Pipeline("bounded", nullptr), bytes_(bytes), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > limit_ - bytes_.size()) {
            over = true;
            throw past_limit();
        }
        bytes_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool over = false;

  private:
    std::string& bytes_;
    std::size_t limit_;
};

}  // namespace

bounded_data read_bounded(QPDFObjectHandle stream, std::size_t limit) {
    bounded_data result;
    if (!stream.isStream()) return result;
    bounded_pipeline pipe(result.bytes, limit);
    try {
        bool attempted = false;
        result.read = stream.pipeStreamData(&pipe, &attempted, 0, qpdf_dl_all, true, false) && attempted;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        result.read = false;
    }
    result.too_long = pipe.over;
    if (!result.read) std::string().swap(result.bytes);
    return result;
}

}  // namespace sheaf
