// The Windows platform layer in-process: wide file names, separators, private
// files, outputs moved into place, the stream limit and code page 936.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/crash_guard.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shared/messages.h"

namespace fs = std::filesystem;
namespace platform = sheaf::platform;

namespace {

// A fresh folder under the system's temp folder, as UTF-8 text.
struct temp_folder {
    // Kept as UTF-8 because the platform functions take names in that form; fs_path turns it back
    // where std::filesystem needs a path.
    std::string root;
    // The process id keeps parallel runs apart. Within one process every instance gets the same
    // folder and empties it first, so two must not be alive at once.
    temp_folder() {
        fs::path base = fs::temp_directory_path() / ("sheaf-platform-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(base);
        fs::create_directories(base);
        root = platform::utf8_path(base);
    }
    ~temp_folder() {
        // With an error code, remove_all reports a failed deletion instead of throwing, and an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(platform::fs_path(root), ec);
    }
    std::string operator/(const std::string& name) const { return platform::join(root, name); }
};

// The marker text makes a file that cannot be opened differ from an empty one in a comparison.
std::string read_all(const std::string& p) {
    std::FILE* f = platform::open_read(p);
    if (!f) return "<cannot open>";
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// A failed ASSERT returns from this helper only; the calling test carries on after it.
void write_all(std::FILE* f, const std::string& s) { ASSERT_EQ(std::fwrite(s.data(), 1, s.size(), f), s.size()); }

// Sorted, so expectations do not depend on the order in which the system lists a folder.
// Subfolders are listed as well as files.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<platform::folder_entry> entries;
    platform::list_folder(folder, entries);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Recursion `depth` frames of about a kilobyte deep; `volatile` keeps the frames.
int deep(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // The frame is read after the inner call returns, so the call is not a tail call that could
    // reuse the stack. The same value is added and subtracted, which leaves 1 at every depth.
    return depth == 0 ? 1 : deep(depth - 1) + frame[0] - static_cast<char>(depth);
}

}  // namespace

TEST(WindowsFiles, NamesBeyondTheAnsiCodePageAndBothSeparators) {
    temp_folder dir;
    // Korean and an emoji have no place in code page 936; an ANSI call would lose them.
    const std::string folder = dir / "资料/한글 ü\\😀 𠀀";
    // The mixed separators make three nested folders. The next check swaps each separator, and the
    // listing shows the last folder under its own name, so the backslash was not taken as part of
    // a name.
    platform::create_folders(folder);
    EXPECT_TRUE(fs::is_directory(platform::fs_path(dir / "资料\\한글 ü/😀 𠀀")));
    EXPECT_EQ(names_in(dir / "资料/한글 ü"), std::vector<std::string>{"😀 𠀀"});

    const std::string file = platform::join(folder, "第1章 ✓.pdf");
    EXPECT_EQ(file, folder + "\\第1章 ✓.pdf");
    EXPECT_EQ(platform::join(dir.root + "/", "x"), dir.root + "/x")
        << "a folder ending in '/' gets no second separator";
    platform::pending_output out(file);
    write_all(out.file(), "content");
    out.finish();
    EXPECT_TRUE(platform::exists(file));
    EXPECT_EQ(read_all(file), "content");
    // Exactly one entry: whatever the output was written to before finish() is no longer in the
    // folder.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"第1章 ✓.pdf"});
}

TEST(WindowsFiles, OutputReplacesAnEarlierFileOnlyWhenFinished) {
    temp_folder dir;
    const std::string target = dir / "merge.pdf";
    std::FILE* old = platform::create_private_file(target);
    ASSERT_NE(old, nullptr);
    write_all(old, "old");
    std::fclose(old);

    {
        // Goes out of scope without finish(), so its destructor has to discard "half" and leave
        // the target alone.
        platform::pending_output abandoned(target);
        write_all(abandoned.file(), "half");
    }
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(names_in(dir.root), std::vector<std::string>{"merge.pdf"}) << "no temporary file left";

    // A reader that has the file open does not stand in the way.
    std::FILE* reader = platform::open_read(target);
    ASSERT_NE(reader, nullptr);
    platform::pending_output out(target);
    write_all(out.file(), "new ");
    // The target still holds "old" while the new output is pending, so its content can be appended
    // to its own replacement. The 3 counts the bytes copied, not the 7 in the output afterwards.
    EXPECT_EQ(platform::copy_file_into(target, out.file(), target), 3);
    std::fclose(reader);
    out.finish();
    EXPECT_EQ(read_all(target), "new old");
    EXPECT_EQ(names_in(dir.root), std::vector<std::string>{"merge.pdf"});
}

TEST(WindowsFiles, PrivateFileIsNewAndTheOwnersAlone) {
    temp_folder dir;
    const std::string p = dir / "b (2).pdf";
    std::FILE* f = platform::create_private_file(p);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Cleared so that an EEXIST left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(platform::create_private_file(p), nullptr);
    EXPECT_EQ(errno, EEXIST) << "callers pick another name on EEXIST";

    // Only Wine's ntdll exports this name. The skip comes after the EEXIST checks, so those run
    // under Wine too.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine keeps no access lists on files; this part needs a real Windows";
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // acl points into the block returned as sd, so only sd is freed, and only after the last use
    // of the entry.
    ASSERT_EQ(GetNamedSecurityInfoW(platform::fs_path(p).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &acl, nullptr, &sd),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the folder";
    // A null list would not mean "nobody": Windows then grants everyone full access.
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // The first call only asks for the size, and the second fills the buffer. The Sid in
    // TOKEN_USER points into that same buffer, so `user` must live until EqualSid has run.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    CloseHandle(token);
    // The SID is stored inside the entry itself, beginning at SidStart, so that member's address
    // is the SID's.
    EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
    LocalFree(sd);
}

// A decrypted copy: written, then read through its own handle after the
// writer closes, and gone from its folder as that handle closes. Others
// may read it meanwhile, never write it.
TEST(WindowsFiles, AVanishingFileIsReadAfterItsWriterClosesAndGoesWithItsLastHandle) {
    temp_folder dir;
    const std::string p = dir / "b.pdf";
    std::FILE* f = platform::create_vanishing_file(p);
    ASSERT_NE(f, nullptr);
    write_all(f, "%PDF-1.4 decrypted");
    // Until the flush, the bytes may sit in the stream's buffer, where a second handle cannot see
    // them.
    ASSERT_EQ(std::fflush(f), 0);
    // Taken before fclose, since the file disappears once no handle to it is left.
    platform::source_file copy = platform::source_of(f);
    ASSERT_TRUE(copy);
    std::fclose(f);
    EXPECT_EQ(copy.opened_as().length, 18);
    char bytes[32] = {};
    // Offset 9 skips "%PDF-1.4 " and leaves 9 of the 18 bytes, although 32 are asked for. The
    // zeroed array ends the string.
    EXPECT_EQ(copy.view().read_at(9, bytes, sizeof bytes), 9);
    EXPECT_EQ(std::string(bytes), "decrypted");
    // This call shares reading, writing and deleting, so a refusal does not come from its own
    // share mode.
    HANDLE writer = CreateFileW(platform::fs_path(p).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "nobody else writes it";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    copy.close();
    EXPECT_EQ(names_in(dir.root), std::vector<std::string>{});
}

TEST(WindowsFiles, TenThousandSourcesStayOpenAndReadable) {
    // Beyond the 2,048 streams the C runtime can hold at most.
    temp_folder dir;
    const std::string p = dir / "one.pdf";
    std::FILE* f = platform::create_private_file(p);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fputs("%PDF-1.4", f), 0);
    std::fclose(f);
    // Holding every source here keeps them all open at once; otherwise each would close at the end
    // of its turn.
    std::vector<platform::source_file> open;
    for (int i = 0; i < 10000; ++i) {
        platform::source_file source = platform::open_source(p);
        // Stopping at the first failure lets the size check below report how many could be opened.
        if (!source) break;
        open.push_back(std::move(source));
    }
    ASSERT_EQ(open.size(), 10000u);
    for (const auto& source : {open.front().view(), open.back().view()}) {
        char bytes[4] = {};
        EXPECT_EQ(source.read_at(1, bytes, 3), 3);
        EXPECT_EQ(std::string(bytes, 3), "PDF");
        // The file's 8 bytes have offsets 0 to 7, so a read at 8 yields 0 bytes rather than an
        // error.
        EXPECT_EQ(source.read_at(8, bytes, 3), 0);  // the end of the file
        EXPECT_EQ(source.size(), 8);
    }
}

TEST(WindowsText, Utf8ToCodePage936) {
    struct c {
        std::string utf8;
        // Empty means the text was refused, which differs from the empty string that "" converts
        // to. One character without a place refuses the whole text, as in "密😀", whose first
        // character alone would convert.
        std::optional<std::string> gbk;
    };
    const c cases[] = {
        {"密码", std::string("\xC3\xDC\xC2\xEB")},
        {"pw 123", std::string("pw 123")},
        {"", std::string()},
        {"密😀", std::nullopt},       // no such character in GBK: no best-fit guess
        {"\xFF\xFE", std::nullopt},  // not UTF-8
    };
    for (const auto& k : cases) EXPECT_EQ(platform::utf8_to_gbk(k.utf8), k.gbk) << k.utf8;
}

TEST(WindowsErrors, ReadInChineseWithTheSystemsTextForTheRest) {
    temp_folder dir;
    // Another program holding the file without sharing it.
    std::string held = dir / "held.pdf";
    // Share mode 0 makes other attempts to open the file fail until CloseHandle.
    HANDLE h = CreateFileW(platform::fs_path(held).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::open_read(held), nullptr);
    // The error is fetched straight after the failed open, before another system call can replace
    // it.
    std::string in_use = sheaf::line(sheaf::message::source_not_opened, held, platform::last_system_error());
    EXPECT_NE(in_use.find("：文件正被其他程序使用"), std::string::npos) << in_use;
    CloseHandle(h);

    std::string missing_drive;
    try {
        // Relies on there being no drive Q:. If the call did not throw, the text would stay empty
        // and the comparison would fail.
        platform::create_folders("Q:\\资料\\合并");
    } catch (const platform::operation_failed& e) {
        missing_drive = sheaf::line(e);
    }
    EXPECT_EQ(missing_drive, "无法创建文件夹「Q:\\资料\\合并」：路径不存在");

    // No Chinese wording for this one: the system's own, in brackets.
    std::string rare = sheaf::reason_text(platform::system_error{platform::trouble::other, ERROR_NOT_SUPPORTED, true});
    EXPECT_EQ(rare.rfind("系统错误［", 0), 0u) << rare;
    // Longer than the bare brackets means the system supplied some text; its wording depends on
    // the system's language and is not compared.
    EXPECT_GT(rare.size(), std::string("系统错误［］").size()) << rare;
}

// Work beside the run's gets a stack as large as the run's own, which the
// default (this test program's 2 MB) would not give: 64 MB deep here.
TEST(WindowsThreads, AGuardedThreadHasALargeStack) {
    std::atomic<int> result{0};
    {
        // 64 << 10 is 65,536 frames of at least 1,024 bytes each, hence 64 MB. The inner block
        // destroys `side` before the result is read, so the check relies on that destructor
        // waiting for the thread.
        platform::guarded_thread side([&result] { result = deep(64 << 10); });
        ASSERT_TRUE(side.started());
    }
    // The result starts at 0 and becomes 1 only when the whole recursion has returned.
    EXPECT_EQ(result, 1);
}
