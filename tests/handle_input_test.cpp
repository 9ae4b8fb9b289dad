// The reader QPDF parses sources through: positions, line ends, and the
// buffer that every source read on one thread shares.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "merge/sources/handle_input.h"
#include "support/fixtures.h"

namespace {

struct opened {
    sheaf::platform::source_file file;
    std::shared_ptr<InputSource> input;
    opened(const std::filesystem::path& p)
        : file(sheaf::platform::open_source(p.string())), input(sheaf::input_from_handle(p.string(), file.view())) {}
};

std::string read_at(InputSource& in, qpdf_offset_t at, std::size_t length) {
    in.seek(at, SEEK_SET);
    std::string out(length, '\0');
    out.resize(in.read(out.data(), length));
    return out;
}

// Bytes that tell every offset apart, longer than the shared buffer.
std::string pattern(std::size_t size, char salt) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + salt) % 26);
    return s;
}

}  // namespace

TEST(HandleInput, ReadsAnyRangeAsTheFileHoldsIt) {
    fixtures::temp_folder dir;
    const std::string a = pattern(400'000, 1), b = pattern(300'000, 5);
    fixtures::write_file(dir / "a", a);
    fixtures::write_file(dir / "b", b);
    opened fa(dir / "a"), fb(dir / "b");

    struct range {
        qpdf_offset_t at;
        std::size_t length;
    };
    // Small reads in and across buffer fills, long ones that bypass the
    // buffer, and reads running past the end; on a thread without a buffer,
    // every read goes to the file.
    for (bool with_buffer : {true, false}) {
        std::optional<sheaf::thread_read_buffer> buffer;
        if (with_buffer) buffer.emplace();
        for (range r : {range{0, 10},
                        {131'000, 200},
                        {131'072, 1},
                        {5, 200'000},
                        {399'990, 50},
                        {400'000, 4},
                        {250'000, 100'000}}) {
            std::string expect = r.at < static_cast<qpdf_offset_t>(a.size()) ? a.substr(r.at, r.length) : "";
            EXPECT_EQ(read_at(*fa.input, r.at, r.length), expect) << "a at " << r.at << ", buffer " << with_buffer;
            EXPECT_EQ(fa.input->tell(), r.at + static_cast<qpdf_offset_t>(expect.size()));
            EXPECT_EQ(fa.input->getLastOffset(), r.at);
            // The other source takes the shared buffer in between.
            EXPECT_EQ(read_at(*fb.input, r.at % 290'000, 64), b.substr(r.at % 290'000, 64));
        }
    }

    sheaf::thread_read_buffer buffer;
    fa.input->seek(-3, SEEK_END);
    EXPECT_EQ(read_at(*fa.input, fa.input->tell(), 10), a.substr(a.size() - 3));
    fa.input->seek(100, SEEK_SET);
    fa.input->seek(-40, SEEK_CUR);
    char ch = 0;
    ASSERT_EQ(fa.input->read(&ch, 1), 1u);
    EXPECT_EQ(ch, a[60]);
    fa.input->unreadCh(ch);
    EXPECT_EQ(fa.input->tell(), 60);
    EXPECT_THROW(fa.input->seek(-1, SEEK_SET), std::exception);
}

TEST(HandleInput, FindsTheNextLineEndAndSkipsTheRunOfThem) {
    struct step {
        qpdf_offset_t eol, after;
    };
    struct text_case {
        const char* what;
        std::string text;
        std::vector<step> steps;
    };
    // The thread's buffer holds 128 KiB: lines and runs of line ends that
    // cross from one window of the file into the next.
    const std::size_t window = std::size_t(1) << 17;
    const std::string x(window - 2, 'x');
    const text_case cases[] = {
        {"short lines", "abc\r\n\r\ndef\nghi\rjkl", {{3, 7}, {10, 11}, {14, 15}, {18, 18}}},
        {"a run of line ends across windows",
         x + "\r\n\r\ny",
         {{qpdf_offset_t(window - 2), qpdf_offset_t(window + 2)}}},
        {"a line across windows",
         x + x + "\nz\n",
         {{qpdf_offset_t(2 * x.size()), qpdf_offset_t(2 * x.size() + 1)},
          {qpdf_offset_t(2 * x.size() + 2), qpdf_offset_t(2 * x.size() + 3)}}},
        {"no line end", x + x, {{qpdf_offset_t(2 * x.size()), qpdf_offset_t(2 * x.size())}}},
        {"line ends to the end", "a" + std::string(window + 5, '\n'), {{1, qpdf_offset_t(window + 6)}}},
    };
    fixtures::temp_folder dir;
    for (bool buffered : {true, false}) {
        std::optional<sheaf::thread_read_buffer> buffer;
        if (buffered) buffer.emplace();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (buffered ? ", buffered" : ", read byte by byte"));
            fixtures::write_file(dir / "t", c.text);
            opened t(dir / "t");
            for (step s : c.steps) {
                EXPECT_EQ(t.input->findAndSkipNextEOL(), s.eol);
                EXPECT_EQ(t.input->tell(), s.after);
            }
        }
    }
}

// Readers move between threads (the merge reads sources parsed on another
// thread), and a new reader never sees a freed one's bytes, wherever either
// was used.
TEST(HandleInput, EachThreadsBufferHoldsOnlyTheBytesOfTheReaderThatFilledIt) {
    sheaf::thread_read_buffer buffer;
    fixtures::temp_folder dir;
    const std::string a = pattern(200'000, 1), b = pattern(200'000, 9);
    fixtures::write_file(dir / "a", a);
    fixtures::write_file(dir / "b", b);
    opened fa(dir / "a");
    for (int round = 0; round < 50; ++round) {
        const qpdf_offset_t at = 1000 * round;
        // A reader of `a` fills this thread's buffer, then goes; one of `b`,
        // perhaps at the same address, reads the same offsets.
        auto gone = std::make_unique<opened>(dir / "a");
        ASSERT_EQ(read_at(*gone->input, at, 100), a.substr(at, 100));
        gone.reset();
        opened fb(dir / "b");
        EXPECT_EQ(read_at(*fb.input, at + 10, 100), b.substr(at + 10, 100)) << round;
        // `fa` read on another thread, with a reader of `b` there, and here again.
        std::thread([&] {
            sheaf::thread_read_buffer there_buffer;
            EXPECT_EQ(read_at(*fa.input, at + 20, 100), a.substr(at + 20, 100)) << round;
            opened there(dir / "b");
            EXPECT_EQ(read_at(*there.input, at + 30, 100), b.substr(at + 30, 100)) << round;
            EXPECT_EQ(read_at(*fa.input, at + 40, 100), a.substr(at + 40, 100)) << round;
        }).join();
        EXPECT_EQ(read_at(*fa.input, at + 50, 100), a.substr(at + 50, 100)) << round;
        EXPECT_EQ(read_at(*fb.input, at + 60, 100), b.substr(at + 60, 100)) << round;
    }
}
