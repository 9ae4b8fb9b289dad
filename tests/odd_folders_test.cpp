// Folder trees that hide sources from a plain walk: entries that are not
// files, folders the user may not list, and paths longer than the system's
// limit for one call. A source is merged or the run names what stopped it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::concat;
using fixtures::markers;
using fixtures::run_sheaf;

namespace {

bool windows_program() { return !fixtures::emulator().empty(); }

size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

void make_socket(const fs::path& where) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bound through a short relative name: socket paths hold about 100 bytes.
    auto cwd = fs::current_path();
    fs::current_path(where.parent_path());
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", where.filename().c_str());
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::current_path(cwd);
    close(s);
}

struct file_at_depth {
    int level;
    std::string name;
    std::string bytes;
};

// Creates `depth` nested folders named `name` below `top`, one call per level
// (the whole path is too long for one), with the given files in them.
// Returns the length of the deepest folder's path.
size_t make_deep_tree(const fs::path& top, const std::string& name, int depth,
                      const std::vector<file_at_depth>& files) {
    fs::create_directories(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    size_t length = top.string().size();
    for (int level = 1; level <= depth; ++level) {
        EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << level;
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        length += 1 + name.size();
        for (const auto& f : files) {
            if (f.level != level) continue;
            int out = openat(fd, f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            EXPECT_EQ(write(out, f.bytes.data(), f.bytes.size()), static_cast<ssize_t>(f.bytes.size()));
            close(out);
        }
    }
    close(fd);
    return length;
}

}  // namespace

TEST(OddFolders, EntriesThatAreNotFilesAreRefusedWithOneLineWithoutBlocking) {
    if (windows_program()) GTEST_SKIP() << "FIFOs, sockets and device links are POSIX entries";
    struct c {
        const char* what;
        void (*make)(const fs::path& entry);
    };
    const c cases[] = {
        {"a FIFO", [](const fs::path& e) { ASSERT_EQ(mkfifo(e.c_str(), 0644), 0); }},
        {"a socket", [](const fs::path& e) { make_socket(e); }},
        {"a link to a device", [](const fs::path& e) { fs::create_symlink("/dev/zero", e); }},
        {"a link to a FIFO",
         [](const fs::path& e) {
             ASSERT_EQ(mkfifo((e.parent_path() / "pipe").c_str(), 0644), 0);
             fs::create_symlink("pipe", e);
         }},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        fs::create_directories(dir / "in/sub");
        k.make(dir / "in/sub/x.pdf");
        auto r = run_sheaf(dir.root, answers("in", "out"));
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(line_count(r.err), 1u) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find("in/sub/x.pdf"), std::string::npos) << k.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/merge.pdf")) << k.what;
    }
}

TEST(OddFolders, ASubfolderTheUserCannotListEndsTheRunNamingIt) {
    if (windows_program()) GTEST_SKIP() << "POSIX permissions";
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
    fixtures::make_pdf(dir / "in/locked/b.pdf", "b", 1);
    fixtures::make_pdf(dir / "in/open/c.pdf", "c", 1);
    fs::permissions(dir / "in/locked", fs::perms::none);
    std::vector<std::string> launcher;
    if (geteuid() == 0) {
        // root lists any folder: run as an ordinary user instead.
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "cannot drop root";
        launcher = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups"};
        fs::permissions(dir.root, fs::perms::all);
    }
    auto r = run_sheaf(dir.root, answers("in", "out"), launcher);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("in/locked"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/merge.pdf"));
}

TEST(OddFolders, SourcesDeeperThanThePathLimitMergeInWalkOrder) {
    // Linux takes at most 4096 bytes of path in one call; Windows 260
    // characters in the plain form (Wine maps to Linux paths, so stays below 4096).
    const int depth = windows_program() ? 12 : 100;
    const std::string name(50, 'd');
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/top.pdf", "top", 1);
    fixtures::make_pdf(dir / "middle.pdf", "middle", 2);
    fixtures::make_pdf(dir / "deepest.pdf", "deepest", 3);
    size_t length = make_deep_tree(dir / "in", name, depth,
                                   {{depth / 2, "middle.pdf", fixtures::read_file(dir / "middle.pdf")},
                                    {depth, "deepest.pdf", fixtures::read_file(dir / "deepest.pdf")}});
    ASSERT_GT(length, windows_program() ? 600u : 5000u);
    auto r = run_sheaf(dir.root, answers("in", "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (r.status == 0)
        EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"),
                  concat({markers("top", 1), markers("middle", 2), markers("deepest", 3)}));
    // std::filesystem cannot remove paths this long; rm walks relative to each folder.
    std::system(("rm -rf '" + (dir / "in").string() + "'").c_str());
}
