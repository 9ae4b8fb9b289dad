// The system's reasons, as the user reads them.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/system_error_codes.h"
#include "shared/messages.h"

TEST(Messages, CommonSystemErrorsReadInChinese) {
    struct c {
        int code;
        const char* reason;
    };
    const c cases[] = {
        {ENOENT, "路径不存在"},
        {EACCES, "没有访问权限"},
        {ENOTDIR, "路径中有一部分是文件，不是文件夹"},
        {EISDIR, "这是一个文件夹，不是文件"},
        {ENOSPC, "磁盘空间不足"},
        {EFBIG, "文件太大"},
        {EMFILE, "同时打开的文件过多"},
        {ENAMETOOLONG, "路径太长"},
        {EBUSY, "文件正被其他程序使用"},
        {EROFS, "磁盘是只读的"},
    };
    for (const auto& k : cases) {
        std::string line =
            sheaf::line(sheaf::message::file_not_written, "/x/merge.pdf", sheaf::platform::error_from_errno(k.code));
        EXPECT_EQ(line.rfind("无法写入文件「/x/merge.pdf」：", 0), 0u) << line;
        EXPECT_NE(line.find(k.reason), std::string::npos) << k.code << ": " << line;
    }
    // Anything else: the system's own words, set apart for whoever can read them.
    std::string rare = sheaf::reason_text(sheaf::platform::error_from_errno(EXDEV));
    EXPECT_EQ(rare.rfind("系统错误［", 0), 0u) << rare;
}

// Names are anyone's bytes: whatever would drive a terminal, or reorder the
// line around it, is written as an escape wherever it lands in the line.
TEST(Messages, ControlCharactersAreWrittenAsEscapes) {
    struct c {
        const char* what;
        std::string name, shown;
    };
    const c cases[] = {
        {"line end, carriage return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"escape and bell", "\x1b]0;t\x07", "\\x1b]0;t\\x07"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"a C1 control (CSI)",
         "a\xc2\x9b"
         "2J",
         "a\\u009b2J"},
        {"embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xae", "\\u202a\\u202e"},
        {"isolates", "\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
        {"left-to-right and right-to-left marks", "\xe2\x80\x8e\xe2\x80\x8f", "\\u200e\\u200f"},
        {"a line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},
        {"Chinese, blanks and backslashes stay", "第1章 a\\b", "第1章 a\\b"},
        {"a zero-width joiner stays",
         "a\xe2\x80\x8d"
         "b",
         "a\xe2\x80\x8d"
         "b"},
    };
    for (const auto& k : cases) {
        std::string line = sheaf::line(sheaf::message::source_damaged, k.name, {}, "at " + k.name);
        EXPECT_NE(line.find("「" + k.shown + "」"), std::string::npos) << k.what << ": " << line;
        EXPECT_NE(line.find("［at " + k.shown + "］"), std::string::npos) << k.what << ": the library's words too";
    }
}
