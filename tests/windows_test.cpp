// What only the Windows program has to get right: its console, its path
// separators and its wide-character file names. These run against sheaf.exe
// under Wine (scripts/windows.sh) and are skipped in the Linux run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "support/fixtures.h"
#include "support/mupdf_view.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::markers;
using fixtures::run_sheaf;

#define SKIP_UNLESS_WINDOWS_PROGRAM() \
    if (fixtures::emulator().empty()) GTEST_SKIP() << "checks sheaf.exe under Wine; run scripts/windows.sh"

TEST(WindowsPaths, BackslashAndSlashBothSeparateFoldersWhateverTheNames) {
    SKIP_UNLESS_WINDOWS_PROGRAM();
    struct c {
        const char* what;
        std::string source;  // created with '/' on the Linux side
        std::string in, out;
        std::string out_on_disk;
        std::string title;
    };
    const c cases[] = {
        {"backslashes", "in/sub/deeper/y.pdf", "in\\sub", "out\\a\\b", "out/a/b", "y"},
        {"forward slashes", "in/sub/deeper/y.pdf", "in/sub", "out/c/d", "out/c/d", "y"},
        {"mixed, ending in a separator", "in/sub/deeper/y.pdf", "in/sub\\", "out\\e/f\\", "out/e/f", "y"},
        // Characters beyond code page 936: any narrow (ANSI) call on the way loses them.
        {"names in Chinese, Korean, accents and an emoji", "资料/한글 ü/第1章 ✓ 😀.pdf", "资料\\한글 ü", "结果/ñ 😀",
         "结果/ñ 😀", "第1章 ✓ 😀"},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / k.source, "y", 2);
        auto r = run_sheaf(dir.root, answers(k.in, k.out));
        ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
        EXPECT_EQ(r.out, fixtures::prompts) << k.what;
        fs::path out = dir / k.out_on_disk;
        EXPECT_EQ(fixtures::page_markers(out / "merge.pdf"), markers("y", 2)) << k.what;
        if (fs::exists(out / "merge_bookmark.pdf")) {
            auto outline = fixtures::outline_of(out / "merge_bookmark.pdf");
            ASSERT_FALSE(outline.empty()) << k.what;
            EXPECT_EQ(outline.back().title, k.title) << k.what;
        }
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what;
    }
}

namespace {

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string windows_path(std::string unix_path) {
    std::replace(unix_path.begin(), unix_path.end(), '/', '\\');
    return "Z:" + unix_path;
}

// sheaf.exe in a tmux pane: a real terminal, so Wine gives the program a
// console, as a double click or cmd.exe would on Windows.
struct pane {
    std::string tmux;

    // from_cmd: started by cmd.exe, which then shares the console; otherwise
    // sheaf.exe is the console's only process, as after a double click.
    explicit pane(const fs::path& cwd, bool from_cmd = false) {
        static int count = 0;
        tmux = "tmux -u -f /dev/null -L sheaf-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        std::string program = shell_quoted(fixtures::sheaf_binary());
        // Wine's drive Z: is the root of the Linux file system.
        if (from_cmd) program = "cmd /c " + shell_quoted(windows_path(fixtures::sheaf_binary()));
        std::string run = "cd " + shell_quoted(cwd.string()) + " && " + shell_quoted(fixtures::emulator()) + " " +
                          program + "; echo \"[exit $?]\"; sleep 600";
        std::system((tmux + " new-session -d -x 200 -y 40 " + shell_quoted(run)).c_str());
    }
    ~pane() { std::system((tmux + " kill-server 2>/dev/null").c_str()); }

    std::string screen() const { return fixtures::command_output(tmux + " capture-pane -p -J -S -200 2>/dev/null"); }

    bool wait_for(const std::string& text) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    }
    void type(const std::string& text) const { std::system((tmux + " send-keys -l " + shell_quoted(text)).c_str()); }
    void press(const std::string& key) const { std::system((tmux + " send-keys " + key).c_str()); }
    // From now on, everything the program sends the terminal, escape sequences included, goes to `file`.
    void record(const fs::path& file) const {
        std::system((tmux + " pipe-pane -o " + shell_quoted("cat >> " + shell_quoted(file.string()))).c_str());
    }
};

// The titles the terminal was given, oldest first: Wine's console passes a
// console title on to the terminal as its escape sequence.
std::vector<std::string> titles_in(const std::string& raw) {
    static const std::regex title("\x1b\\][02];([^\x07\x1b]*)(\x07|\x1b\\\\)");
    std::vector<std::string> titles;
    for (std::sregex_iterator i(raw.begin(), raw.end(), title), end; i != end; ++i) titles.push_back((*i)[1]);
    return titles;
}

}  // namespace

TEST(WindowsConsole, ChinesePromptsShowIntactAndThePasswordIsNotEchoed) {
    SKIP_UNLESS_WINDOWS_PROGRAM();
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    struct c {
        const char* what;
        const char* end_key;
        bool completes;
    };
    const c cases[] = {
        {"answered", "Enter", true},
        {"interrupted with Ctrl-C", "C-c", false},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        pane p(dir.root);
        ASSERT_TRUE(p.wait_for("请输入需要合并的文件夹")) << k.what << ": " << p.screen();
        p.type("in");
        p.press("Enter");
        ASSERT_TRUE(p.wait_for("请输入合并后的文件夹")) << k.what << ": " << p.screen();
        p.type("输出");
        p.press("Enter");
        ASSERT_TRUE(p.wait_for("请输入pdf密码 无加密可以随便填")) << k.what << ": " << p.screen();
        p.type("s3cr3t-密码");
        p.press(k.end_key);
        ASSERT_TRUE(p.wait_for("[exit ")) << k.what << ": " << p.screen();
        std::string screen = p.screen();
        EXPECT_NE(screen.find("请输入需要合并的文件夹in"), std::string::npos) << k.what << ": " << screen;
        EXPECT_NE(screen.find("请输入合并后的文件夹输出"), std::string::npos) << "answers are echoed: " << screen;
        EXPECT_EQ(screen.find("s3cr3t"), std::string::npos) << k.what << ": " << screen;
        if (k.completes) {
            EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
            EXPECT_EQ(fixtures::page_markers(dir / "输出/merge.pdf"), markers("a", 1));
        } else {
            EXPECT_EQ(screen.find("[exit 0]"), std::string::npos) << screen;
            EXPECT_FALSE(fs::exists(dir / "输出/merge.pdf"));
        }
        // The terminal echoes again once the program has ended.
        p.type("typed-afterwards");
        EXPECT_TRUE(p.wait_for("typed-afterwards")) << k.what << ": " << p.screen();
    }
}

TEST(WindowsConsole, CtrlCAtTheFirstTwoQuestionsEndsTheRunAsInterrupted) {
    SKIP_UNLESS_WINDOWS_PROGRAM();
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    for (int question : {0, 1}) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        pane p(dir.root);
        ASSERT_TRUE(p.wait_for("请输入需要合并的文件夹")) << p.screen();
        if (question == 1) {
            p.type("in");
            p.press("Enter");
            ASSERT_TRUE(p.wait_for("请输入合并后的文件夹")) << p.screen();
        }
        p.press("C-c");
        ASSERT_TRUE(p.wait_for("[exit ")) << question << ": " << p.screen();
        // STATUS_CONTROL_C_EXIT (0xC000013A), of which a POSIX shell sees the low byte.
        EXPECT_NE(p.screen().find("[exit 58]"), std::string::npos) << question << ": " << p.screen();
        EXPECT_FALSE(fs::exists(dir / "temp")) << question;
    }
}

TEST(WindowsConsole, AWindowOfItsOwnWaitsForEnterAfterAFailureOnly) {
    SKIP_UNLESS_WINDOWS_PROGRAM();
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    struct c {
        const char* what;
        bool from_cmd;
        const char* input_folder;
        bool waits;
    };
    const c cases[] = {
        {"double-clicked, failing", false, "missing", true},
        {"double-clicked, succeeding", false, "in", false},
        {"started from cmd, failing", true, "missing", false},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        pane p(dir.root, k.from_cmd);
        const std::pair<const char*, const char*> dialogue[] = {
            {"请输入需要合并的文件夹", k.input_folder}, {"请输入合并后的文件夹", "out"}, {"无加密可以随便填", "pw"}};
        for (const auto& [prompt, answer] : dialogue) {
            ASSERT_TRUE(p.wait_for(prompt)) << k.what << ": " << p.screen();
            p.type(answer);
            p.press("Enter");
        }
        if (k.waits) {
            ASSERT_TRUE(p.wait_for("按回车键关闭窗口")) << k.what << ": " << p.screen();
            // The program is still there, waiting; Enter ends it with the failure status.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_EQ(p.screen().find("[exit "), std::string::npos) << k.what << ": " << p.screen();
            p.press("Enter");
        }
        ASSERT_TRUE(p.wait_for("[exit ")) << k.what << ": " << p.screen();
        std::string screen = p.screen();
        bool fails = std::string(k.input_folder) == "missing";
        EXPECT_EQ(screen.find("[exit 0]") != std::string::npos, !fails) << k.what << ": " << screen;
        EXPECT_EQ(screen.find("按回车键关闭窗口") != std::string::npos, k.waits) << k.what << ": " << screen;
        if (fails) EXPECT_NE(screen.find("sheaf: "), std::string::npos) << "the failure line shows: " << screen;
    }
}

// A long run shows how far it is in the window's title, never on the
// console, and the title comes back when the run ends, failed or not.
TEST(WindowsConsole, TheTitleShowsTheCountsWhileMergingAndComesBackAfterwards) {
    SKIP_UNLESS_WINDOWS_PROGRAM();
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const int sources = 500;
    struct c {
        const char* what;
        bool fails;  // at a damaged source after all the others, started from cmd so that it does not wait
    };
    const c cases[] = {{"a run that completes", false}, {"a run that fails at its last source", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/000.pdf", "a", 1);
        for (int i = 1; i < sources; ++i)
            fs::copy_file(dir / "in/000.pdf", dir / "in" / (std::to_string(1000 + i).substr(1) + ".pdf"));
        // A subfolder's files come after the folder's own.
        if (k.fails) fixtures::write_file(dir / "in/zz/bad.pdf", "%PDF-1.4\ngarbage\n");
        const int total = sources + (k.fails ? 1 : 0);
        pane p(dir.root, k.fails);
        p.record(dir / "pane.raw");
        const std::pair<const char*, const char*> dialogue[] = {
            {"请输入需要合并的文件夹", "in"}, {"请输入合并后的文件夹", "out"}, {"无加密可以随便填", "pw"}};
        for (const auto& [prompt, answer] : dialogue) {
            ASSERT_TRUE(p.wait_for(prompt)) << p.screen();
            p.type(answer);
            p.press("Enter");
        }
        ASSERT_TRUE(p.wait_for("[exit ")) << p.screen();
        std::string screen = p.screen();
        EXPECT_EQ(screen.find("[exit 0]") == std::string::npos, k.fails) << screen;
        EXPECT_EQ(screen.find("正在"), std::string::npos) << "progress shows in the title only: " << screen;
        // The recording has caught up once the shell's line after the program is in it.
        std::string raw;
        for (int i = 0; i < 300 && raw.find("[exit ") == std::string::npos; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            raw = fixtures::read_file(dir / "pane.raw");
        }
        std::vector<std::string> titles = titles_in(raw);
        auto ours = [](const std::string& t) { return t.rfind("sheaf — ", 0) == 0; };
        auto first = std::find_if(titles.begin(), titles.end(), ours);
        ASSERT_NE(first, titles.end()) << raw;
        ASSERT_FALSE(ours(titles.back())) << "the title comes back: " << titles.back();
        if (first != titles.begin()) {
            EXPECT_EQ(titles.back(), *(first - 1)) << "the title the window had before the run";
        }
        // Each count starts at the first source and only goes up; the stages come in order.
        static const std::regex count("sheaf — 正在(打开|合并) 第 ([0-9]+)/([0-9]+) 个文件");
        static const std::regex share("sheaf — 正在写入 merge\\.pdf（[0-9]+%）");
        std::map<std::string, std::vector<int>> counts;
        std::vector<std::string> stages;
        for (auto t = first; t != titles.end() - 1; ++t) {
            std::smatch m;
            if (std::regex_match(*t, m, count)) {
                EXPECT_EQ(std::stoi(m[3]), total) << *t;
                counts[m[1]].push_back(std::stoi(m[2]));
            } else if (!std::regex_match(*t, share) && (stages.empty() || stages.back() != *t)) {
                stages.push_back(*t);
            }
        }
        for (const char* stage : {"打开", "合并"}) {
            const std::vector<int>& shown = counts[stage];
            ASSERT_FALSE(shown.empty()) << stage;
            EXPECT_EQ(shown.front(), 1) << stage;
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << stage;
        }
        std::vector<std::string> expected = {"sheaf — 正在查找PDF文件"};
        if (!k.fails) expected.insert(expected.end(), {"sheaf — 正在写入 merge.pdf", "sheaf — 正在写入 merge_bookmark.pdf"});
        EXPECT_EQ(stages, expected);
    }
}
