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
