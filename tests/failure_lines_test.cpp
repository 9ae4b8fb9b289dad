// What a person reads when a run fails: one line in Chinese that names the
// trouble, shows the path in 「」 with its absolute form, and carries no
// English beyond a library's own reason in ［］.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;

namespace {

// An absolute path as the program under test shows it: under Wine the Linux
// root is drive Z:.
std::string shown_absolute(const fs::path& p) {
    // With no emulator the program runs natively and prints paths as they are.
    if (fixtures::emulator().empty()) return p.string();
    // For example /tmp/t/in becomes Z:\tmp\t\in.
    std::string windows = "Z:" + p.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// The line without its paths, the library's reason and the words that are
// names: what is left must be Chinese.
std::string words_of(const std::string& line) {
    // Each bracketed stretch goes separately, so the wording between a path and its absolute form
    // stays in and is still checked.
    std::string s = std::regex_replace(line, std::regex("「[^」]*」|［[^］]*］"), "");
    for (const char* name : {"sheaf:", "PDF", "temp"}) {
        // The search restarts from the beginning after each erase, so a name formed by joining the
        // two remaining ends is removed too. Each pass shortens the string, so the loop ends.
        for (auto at = s.find(name); at != std::string::npos; at = s.find(name)) s.erase(at, std::string(name).size());
    }
    return s;
}

// Only ASCII letters count. The bytes of a Chinese character in UTF-8 are all 0x80 or above, so
// none of them can match, whether char is signed or not.
bool has_latin_letters(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A folder where no program may create anything, even one run by root.
fs::path unwritable_folder(const fixtures::temp_folder& dir) {
    // Root ignores permission bits, so a locked folder would not stop it; sysfs refuses new
    // entries from root as well.
    if (geteuid() == 0) return "/sys/kernel";
    fs::create_directories(dir / "locked");
    // Read and execute without write: the folder can still be entered and listed, but nothing can
    // be created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    return dir / "locked";
}

}  // namespace

TEST(FailureLines, SayWhatWentWrongAndWhereInChinese) {
    struct c {
        const char* what;
        // Runs in the case's fresh folder before the program starts.
        std::function<void(const fixtures::temp_folder&)> setup;
        std::string input, output;
        // Each part must occur somewhere in the error text. A part ending in ［ stops where the
        // library's reason begins, so the library's wording is not pinned.
        std::vector<std::string> expected;  // {dir} stands for the test folder, as the program shows it
        bool windows_only = false;
    };
    // The returned function runs only later, in the loop, so it must capture by value: the
    // parameters are gone by then.
    auto write = [](const std::string& rel, const std::string& bytes) {
        return [=](const fixtures::temp_folder& dir) { fixtures::write_file(dir / rel, bytes); };
    };
    auto source = [](const fixtures::temp_folder& dir) { fixtures::make_pdf(dir / "in/a.pdf", "a", 1); };
    // The rows build their paths from these instead of a literal slash, so the same rows serve
    // native and Wine runs.
    std::string a_pdf = fixtures::as_program_writes("in/a.pdf"), sep = fixtures::as_program_writes("/");
    const c cases[] = {
        {"dragged in with quotation marks",
         source,
         "\"in\"",
         "out",
         {"找不到需要合并的文件夹「\"in\"」", "：路径不存在；路径两端带有引号，请不带引号重新输入"}},
        {"a leading blank",
         source,
         " in",
         "out",
         {"找不到需要合并的文件夹「 in」（完整路径「{dir}" + sep + " in」）：路径不存在"}},
        {"a relative answer",
         source,
         "missing",
         "out",
         {"找不到需要合并的文件夹「missing」（完整路径「{dir}" + sep + "missing」）：路径不存在"}},
        {"a file where a folder is wanted",
         write("plain", "x"),
         "plain",
         "out",
         {"需要合并的文件夹「plain」（完整路径「{dir}" + sep + "plain」）是一个文件，不是文件夹"}},
        {"the output answer is a file",
         write("plain", "x"),
         "in",
         "plain",
         {"输出位置「plain」（完整路径「{dir}" + sep + "plain」）是一个文件，不是文件夹"}},
        {"an empty source",
         write("in/a.pdf", ""),
         "in",
         "out",
         {"无法读取PDF文件「" + a_pdf + "」（完整路径「{dir}" + sep + a_pdf + "」）：文件为空［"}},
        {"a source that is not a PDF",
         write("in/a.pdf", "Hello, world.\n"),
         "in",
         "out",
         {"无法读取PDF文件「" + a_pdf + "」", "：不是PDF文件［"}},
        {"a damaged source",
         write("in/a.pdf", "%PDF-1.4\ngarbage\n"),
         "in",
         "out",
         {"无法读取PDF文件「" + a_pdf + "」", "：PDF文件已损坏［"}},
        {"a drive that does not exist",
         source,
         "in",
         "Q:\\资料\\合并",
         {"无法创建输出文件夹「Q:\\资料\\合并」：路径不存在"},
         true},
    };
    for (const auto& k : cases) {
        // On Linux a backslash and a colon are ordinary characters, so the drive answer would just
        // be a relative name that can be created.
        if (k.windows_only && fixtures::emulator().empty()) continue;
        fixtures::temp_folder dir;
        k.setup(dir);
        auto r = fixtures::run_sheaf(dir.root, answers(k.input, k.output));
        EXPECT_EQ(r.status, 1) << k.what;
        // Exactly one line break means exactly one line. A failure here leaves the whole test, so
        // later cases do not run.
        ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        // Taken by copy because the placeholder is replaced in place while the cases are const.
        for (std::string part : k.expected) {
            // 5 is the length of {dir}. With the folder at /tmp/t, {dir}/missing becomes
            // /tmp/t/missing.
            if (auto at = part.find("{dir}"); at != std::string::npos) part.replace(at, 5, shown_absolute(dir.root));
            EXPECT_NE(r.err.find(part), std::string::npos) << k.what << ": wanted " << part << "\n in " << r.err;
        }
        EXPECT_FALSE(has_latin_letters(words_of(r.err))) << k.what << ": " << r.err;
    }
}

TEST(FailureLines, NameTheScratchFolderAndWhereItWasToBeMade) {
    fixtures::temp_folder dir;
    // Only a source that needs a copy needs the scratch folder.
    fixtures::make_padded_pdf(dir / "in/a.pdf", "a", 1024, "secret");
    fs::path here = unwritable_folder(dir);
    if (!fs::exists(here)) GTEST_SKIP() << here << " is not there";
    // The answers are absolute because the run is started in the unwritable folder, while the
    // source and the output lie elsewhere.
    auto r = fixtures::run_sheaf(here, answers(shown_absolute(dir / "in"), shown_absolute(dir / "out"), "secret"));
    EXPECT_EQ(r.status, 1);
    // Ends at the colon, so the reason that follows is left open.
    std::string wanted = "无法在文件夹「" + shown_absolute(here) + "」中创建临时文件夹「temp」：";
    EXPECT_NE(r.err.find(wanted), std::string::npos) << r.err;
    EXPECT_FALSE(has_latin_letters(words_of(r.err))) << r.err;
    EXPECT_FALSE(fs::exists(here / "temp"));
}

namespace {

// A byte that would drive a terminal or turn the line around, raw: C0 and
// DEL, the C1 controls, the bidirectional marks, overrides and isolates.
bool has_raw_control(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Reading past the end gives 0, which fails every lookahead test, so a sequence cut short
        // at the end is no match. The cast matters where char is signed: 0xE2 would otherwise be
        // negative.
        auto b = [&](std::size_t k) { return k < line.size() ? static_cast<unsigned char>(line[k]) : 0u; };
        if (b(i) < 0x20 || b(i) == 0x7F) return true;
        // U+0080 to U+009F in UTF-8.
        if (b(i) == 0xC2 && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return true;
        // Third bytes AA to AE are U+202A to U+202E; 8E and 8F are U+200E and U+200F.
        if (b(i) == 0xE2 && b(i + 1) == 0x80 &&
            ((b(i + 2) >= 0xAA && b(i + 2) <= 0xAE) || b(i + 2) == 0x8E || b(i + 2) == 0x8F))
            return true;
        // U+2066 to U+2069.
        if (b(i) == 0xE2 && b(i + 1) == 0x81 && b(i + 2) >= 0xA6 && b(i + 2) <= 0xA9) return true;
    }
    return false;
}

}  // namespace

TEST(FailureLines, ControlCharactersInNamesAndAnswersShowEscaped) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "Windows names cannot hold control characters";
    struct c {
        const char* what;
        std::string name;   // of a damaged source in "in", or the input answer when `answer`
        std::string shown;  // in the line
        bool answer = false;
    };
    const c cases[] = {
        {"a line break", "bad\nsecond line.pdf", "bad\\nsecond line.pdf"},
        {"clear screen, window title, bell, carriage return", "\x1b[2J\x1b]0;t\x07\r.pdf",
         "\\x1b[2J\\x1b]0;t\\x07\\r.pdf"},
        {"DEL and a C1 control", "a\x7f\xc2\x9b.pdf", "a\\x7f\\u009b.pdf"},
        {"a right-to-left override",
         "invoice\xe2\x80\xae"
         "fdp.exe.pdf",
         "invoice\\u202efdp.exe.pdf"},
        {"an isolate and a mark", "x\xe2\x81\xa6y\xe2\x80\x8f.pdf", "x\\u2066y\\u200f.pdf"},
        {"a tab in the answer", "in\tmissing", "「in\\tmissing」", true},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        // The answer case makes no files, so its input folder is missing and the answer itself is
        // what the line must show.
        if (!k.answer) fixtures::write_file(dir / "in" / k.name, "%PDF-1.4\ngarbage\n");
        auto r = fixtures::run_sheaf(dir.root, answers(k.answer ? k.name : "in", "out"));
        EXPECT_EQ(r.status, 1) << k.what;
        ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        // The closing line break is cut off because it would count as a control character itself.
        // The count above guarantees the text is not empty, so the subtraction cannot wrap.
        EXPECT_FALSE(has_raw_control(r.err.substr(0, r.err.size() - 1))) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find(k.shown), std::string::npos) << k.what << ": " << r.err;
    }
}

TEST(FailureLines, AnAnswerHoldingANulByteIsRefusedAndNothingIsMade) {
    using namespace std::string_literals;
    struct c {
        const char* what;
        std::string input, output, password;
    };
    // The s suffix keeps what follows the NUL; a plain literal would end there. Cut at the NUL,
    // the three answers would read in, out and pw, the values the other rows use, so a program
    // that truncated them would succeed instead of refusing.
    const c cases[] = {
        {"in the input folder", "in\0x"s, "out", "pw"},
        {"in the output folder", "in", "out\0/x"s, "pw"},
        {"in the password", "in", "out", "pw\0tail"s},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_padded_pdf(dir / "in/a.pdf", "a", 1024, "pw");
        auto r = fixtures::run_sheaf(dir.root, answers(k.input, k.output, k.password));
        EXPECT_EQ(r.status, 1) << k.what;
        ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        // The message must not repeat the NUL byte either.
        EXPECT_EQ(r.err.find('\0'), std::string::npos) << k.what;
        EXPECT_NE(r.err.find("回答中含有空字符"), std::string::npos) << k.what << ": " << r.err;
        // Also catches an output answer that was cut at its NUL, since that would create this very
        // folder.
        EXPECT_FALSE(fs::exists(dir / "out")) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what;
    }
}
