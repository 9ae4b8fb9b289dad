// The writer of large outputs: whatever the sizes it is handed, the file
// holds exactly those bytes, and stdio can go on appending where it ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/bulk_writer.h"
#include "support/fixtures.h"

namespace {

// Bytes that tell every offset apart.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // The product alone repeats every 256 bytes, so the page number is added to shift each
    // 4096-byte page by one from the page before it: offset 0 gives 0, offset 4096 gives 1.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 131 + i / 4096);
    return s;
}

}  // namespace

TEST(BulkWriter, TheFileHoldsWhatWasWrittenAndStdioAppendsAfterIt) {
    constexpr std::size_t block = std::size_t(4) << 20;  // the writer's own block
    struct shape {
        const char* name;
        std::vector<std::size_t> writes;
    };
    // The last shape meets a block boundary exactly and then leaves it: 7 + 4089 + 1 + (block -
    // 4097) is one block, so after the 13 bytes the two-block write starts off alignment.
    const std::vector<shape> shapes = {
        {"nothing", {}},
        {"one byte", {1}},
        {"one aligned page", {4096}},
        {"exactly a block", {block}},
        {"a block and a byte", {block, 1}},
        {"one write of several blocks", {3 * block + 4095}},
        {"small writes across blocks", {7, 4089, 1, block - 4097, 13, 2 * block, 100'003}},
    };
    for (const auto& s : shapes) {
        fixtures::temp_folder dir;
        const auto path = (dir / "out").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::size_t total = 0;
        for (std::size_t n : s.writes) total += n;
        const std::string expected = pattern(total);
        {
            // The scope ends the writer before stdio touches `f` again; the FILE stays open and is
            // closed by the test.
            sheaf::platform::bulk_writer writer(f);
            std::size_t at = 0;
            for (std::size_t n : s.writes) {
                ASSERT_TRUE(writer.write(expected.data() + at, n)) << s.name;
                at += n;
            }
            ASSERT_TRUE(writer.finish()) << s.name;
        }
        const std::string tail = "\nappended through stdio\n";
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
        // The position has to count the writer's bytes as well as stdio's: "one byte" ends at 1 +
        // 24 = 25.
        EXPECT_EQ(std::ftell(f), static_cast<long>(expected.size() + tail.size())) << s.name;
        ASSERT_EQ(std::fclose(f), 0);
        const std::string written = fixtures::read_file(dir / "out");
        EXPECT_EQ(written.size(), expected.size() + tail.size()) << s.name;
        // Compared as a bool so that a mismatch does not print megabytes of binary.
        EXPECT_TRUE(written == expected + tail) << s.name;
    }
}
