// Protected sources: unlocked with the typed password into decrypted copies
// in "temp", merged like any other source.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/merge_pass.h"
#include "shared/run_settings.h"
#include "shared/scratch.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::answers;
using fixtures::concat;
using fixtures::markers;
using fixtures::names_in;
using fixtures::run_sheaf;

namespace {

enum class security { rc4_40, rc4_128_r3, rc4_128_r4, aes_128, aes_256_r5, aes_256_r6 };

// fixtures::make_pdf's document, encrypted. `user` and `owner` are the raw
// password bytes as the writing tool stored them.
void make_protected(const fs::path& file, const std::string& label, int pages, security kind, const std::string& user,
                    const std::string& owner = "owner-pw") {
    fixtures::make_pdf(file, label, pages);
    std::string plain = fixtures::read_file(file);
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter w(pdf, file.c_str());
    const char* u = user.c_str();
    const char* o = owner.c_str();
    switch (kind) {
        case security::rc4_40: w.setR2EncryptionParametersInsecure(u, o, true, false, true, true); break;
        case security::rc4_128_r3:
            w.setR3EncryptionParametersInsecure(u, o, true, true, true, true, true, false, qpdf_r3p_full);
            break;
        case security::rc4_128_r4:
        case security::aes_128:
            w.setR4EncryptionParametersInsecure(u, o, true, true, true, true, true, false, qpdf_r3p_full, true,
                                                kind == security::aes_128);
            break;
        case security::aes_256_r5:
            w.setR5EncryptionParameters(u, o, true, true, true, true, true, false, qpdf_r3p_full, true);
            break;
        case security::aes_256_r6:
            w.setR6EncryptionParameters(u, o, true, true, true, true, true, false, qpdf_r3p_full, true);
            break;
    }
    w.write();
}

bool is_encrypted(const fs::path& file) { return fixtures::read_pdf(file)->isEncrypted(); }

unsigned mode_of(const fs::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

const std::string gbk_mima = "\xC3\xDC\xC2\xEB";  // "密码" in GBK

}  // namespace

TEST(Protected, EveryKindOpensWithTheTypedPasswordAndMergesInPlace) {
    struct c {
        const char* what;
        security kind;
        std::string user;  // stored bytes; "" = owner password only
        std::string typed;
    };
    const c cases[] = {
        {"RC4 40-bit", security::rc4_40, "secret", "secret"},
        {"RC4 128-bit R3", security::rc4_128_r3, "secret", "secret"},
        {"RC4 128-bit R4", security::rc4_128_r4, "secret", "secret"},
        {"AES-128", security::aes_128, "secret", "secret"},
        {"AES-256 R5", security::aes_256_r5, "secret", "secret"},
        {"AES-256 R6", security::aes_256_r6, "secret", "secret"},
        {"owner password typed", security::aes_256_r6, "secret", "owner-pw"},
        {"owner only, RC4 40-bit, wrong password typed", security::rc4_40, "", "wrong"},
        {"owner only, AES-128, wrong password typed", security::aes_128, "", "wrong"},
        {"owner only, AES-256, wrong password typed", security::aes_256_r6, "", "wrong"},
        {"owner only, nothing typed", security::aes_256_r6, "", ""},
        {"Chinese password on AES-256 (UTF-8)", security::aes_256_r6, "密码口令", "密码口令"},
        {"accented password stored as Latin-1 on RC4", security::rc4_128_r3, "caf\xE9", "café"},
        {"Chinese password stored as GBK on RC4", security::rc4_128_r4, gbk_mima, "密码"},
        {"Chinese password stored as GBK on AES-128", security::aes_128, gbk_mima, "密码"},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
        make_protected(dir / "in/sub/b.pdf", "b", 3, k.kind, k.user);
        fixtures::make_pdf(dir / "in/sub/deeper/c.pdf", "c", 1);
        auto r = run_sheaf(dir.root, answers("in", "out", k.typed));
        ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
        EXPECT_EQ(r.out, fixtures::prompts) << k.what;
        EXPECT_EQ(r.err, "") << k.what;
        EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"),
                  concat({markers("a", 2), markers("b", 3), markers("c", 1)}))
            << k.what;
        EXPECT_FALSE(is_encrypted(dir / "out/merge.pdf")) << k.what;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what << ": the scratch folder goes at the end";
    }
}

TEST(Protected, WrongPasswordStopsBeforeMergeAndNamesTheSourceOnly) {
    struct c {
        const char* what;
        bool owner_only_source_first;  // unlocked into temp/a.pdf before the failing one
    };
    const c cases[] = {
        {"first protected source refuses", false},
        {"a copy was already written", true},
    };
    const std::string typed = "wrong-typed-pw";
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::make_pdf(dir / "out/merge.pdf", "old", 1);
        std::string before = fixtures::read_file(dir / "out/merge.pdf");
        if (k.owner_only_source_first) make_protected(dir / "in/sub/a.pdf", "a", 2, security::aes_256_r6, "");
        make_protected(dir / "in/sub/deeper/b.pdf", "b", 1, security::aes_256_r6, "secret");
        auto r = run_sheaf(dir.root, answers("in", "out", typed));
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.what << ": " << r.err;
        EXPECT_NE(r.err.find(fixtures::as_program_writes("in/sub/deeper/b.pdf")), std::string::npos)
            << k.what << ": " << r.err;
        EXPECT_EQ(r.err.find(typed), std::string::npos) << k.what << ": the password never shows";
        EXPECT_EQ(fixtures::read_file(dir / "out/merge.pdf"), before) << k.what;
        EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"merge.pdf"}) << k.what;
        // Decrypted copies never outlive the run, and the line does not point at them.
        EXPECT_EQ(r.err.find("temp"), std::string::npos) << k.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "temp")) << k.what;
    }
}

// In-process, to see the scratch folder before the run's cleanup removes it.
// The decrypted copies have no name: once the run is done with them they
// are gone, before any cleanup, and nothing could have found them meanwhile.
TEST(Protected, DecryptedCopiesHaveNoNameAndGoWithTheRunsHandles) {
    fixtures::temp_folder dir;
    make_protected(dir / "in/b.pdf", "top", 2, security::rc4_128_r3, "secret");
    make_protected(dir / "in/sub/b.pdf", "nested", 3, security::aes_256_r6, "secret");
    fs::create_directories(dir / "out");
    auto cwd = fs::current_path();
    fs::current_path(dir.root);
    sheaf::path = "in";
    sheaf::new_path = "out";
    sheaf::pwd = "secret";
    mode_t mask = umask(0);  // the folders are owner-only whatever the umask
    auto scratch = std::make_unique<sheaf::scratch_space>();
    try {
        sheaf::add_pdf();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    umask(mask);
    fs::current_path(cwd);

    // The run's own folder inside "temp", owner-only, holds its marker alone.
    auto run_folders = names_in(dir / "temp");
    ASSERT_EQ(run_folders.size(), 1u);
    const fs::path copies = dir / "temp" / *run_folders.begin();
    EXPECT_EQ(mode_of(dir / "temp"), 0700u);
    EXPECT_EQ(mode_of(copies), 0700u);
    EXPECT_EQ(names_in(copies), (std::set<std::string>{".owner"}));
    EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), concat({markers("top", 2), markers("nested", 3)}));
    EXPECT_EQ(sheaf::tocs, (std::vector<sheaf::toc_entry>{{1, "b", 1}, {1, "b", 3}}))
        << "bookmarks keep the sources' names";

    fs::current_path(dir.root);
    scratch.reset();
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(dir / "temp"));
}

// Copies kept open are bounded by the open-file limit: past half of what the
// run keeps open, copies are named private files, each under its source's
// bare name or "<stem> (2).pdf" and so on. With at most 72 files open the
// run keeps 8 sources open, so the fifth and sixth copies are named. They
// are looked at once merge.pdf is being written: every source is in by then,
// and both copies complete (two threads make copies, so the sixth may be
// begun while the fifth is still being written).
TEST(Protected, PastTheCopiesKeptOpenCopiesArePrivateFilesUnderTheBareName) {
    if (!fixtures::emulator().empty()) GTEST_SKIP() << "a POSIX preload library and prlimit";
    fixtures::temp_folder dir;
    std::vector<std::string> sources;
    for (int i = 1; i <= 6; ++i) {
        const std::string marker = "s" + std::to_string(i);
        make_protected(dir / "in" / marker / "b.pdf", marker, 1, security::aes_256_r6, "secret");
        sources.push_back(markers(marker, 1)[0]);
    }
    auto launcher = std::vector<std::string>{"prlimit", "--nofile=72:72"};
    auto stop = fixtures::stopping_at("tmpfile", "out");  // merge.pdf, unnamed yet
    launcher.insert(launcher.end(), stop.begin(), stop.end());
    auto run = fixtures::start_sheaf(dir.root, answers("in", "out", "secret"), launcher);
    ASSERT_TRUE(fixtures::wait_until_stopped(run));

    auto run_folders = names_in(dir / "temp");
    ASSERT_EQ(run_folders.size(), 1u);
    const fs::path copies = dir / "temp" / *run_folders.begin();
    EXPECT_EQ(names_in(copies), (std::set<std::string>{".owner", "b.pdf", "b (2).pdf"}));
    std::vector<std::string> copied;
    for (const char* name : {"b.pdf", "b (2).pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode_of(copies / name), 0600u);
        EXPECT_FALSE(is_encrypted(copies / name));
        const auto pages = fixtures::page_markers(copies / name);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(std::find(sources.begin(), sources.end(), pages[0]), sources.end()) << pages[0];
        copied.push_back(pages[0]);
    }
    EXPECT_NE(copied[0], copied[1]) << "a copy of each of two sources";

    kill(run.pid, SIGCONT);
    auto r = fixtures::finish_run(run);
    ASSERT_EQ(r.status, 0) << r.err;
    auto merged = fixtures::page_markers(dir / "out/merge.pdf");
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, sources) << "one page each";
    EXPECT_FALSE(fs::exists(dir / "temp")) << ::testing::PrintToString(names_in(dir / "temp"));
}

// A run killed between making a run folder and marking it leaves the folder
// empty and unmarked: the next run removes it, in the output folder and in
// "temp". A folder of that name holding anything stays as it is.
TEST(Protected, EmptyUnmarkedRunFoldersOfKilledRunsGo) {
    fixtures::temp_folder dir;
    make_protected(dir / "in/a.pdf", "a", 1, security::aes_256_r6, "secret");
    for (const char* left : {"out/.sheaf-killed", "temp/.sheaf-killed"}) {
        fs::create_directories(dir / left);
        fs::permissions(dir / left, fs::perms::owner_all);  // as a run makes it
    }
    fixtures::write_file(dir / "temp/.sheaf-userss/keep.txt", "mine");
    fs::permissions(dir / "temp/.sheaf-userss", fs::perms::owner_all);
    auto r = run_sheaf(dir.root, answers("in", "out", "secret"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"merge.pdf", "merge_bookmark.pdf"}));
    EXPECT_EQ(names_in(dir / "temp"), std::set<std::string>{".sheaf-userss"});
    EXPECT_EQ(fixtures::read_file(dir / "temp/.sheaf-userss/keep.txt"), "mine");
}

TEST(Protected, AnExistingScratchFolderKeepsExactlyWhatItHeld) {
    struct c {
        const char* what;
        bool protected_source;
    };
    const c cases[] = {
        {"no protected source: nothing is written there", false},
        {"a protected source whose name a user's file already has", true},
    };
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        fixtures::write_file(dir / "temp/b.pdf", "the user's own b.pdf");
        fixtures::write_file(dir / "temp/notes.txt", "keep me");
        fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
        if (k.protected_source)
            make_protected(dir / "in/sub/b.pdf", "b", 2, security::aes_128, "secret");
        else
            fixtures::make_pdf(dir / "in/sub/b.pdf", "b", 2);
        auto r = run_sheaf(dir.root, answers("in", "out", "secret"));
        ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
        EXPECT_EQ(fixtures::page_markers(dir / "out/merge.pdf"), concat({markers("a", 1), markers("b", 2)})) << k.what;
        EXPECT_EQ(names_in(dir / "temp"), (std::set<std::string>{"b.pdf", "notes.txt"})) << k.what;
        EXPECT_EQ(fixtures::read_file(dir / "temp/b.pdf"), "the user's own b.pdf") << k.what;
        EXPECT_EQ(fixtures::read_file(dir / "temp/notes.txt"), "keep me") << k.what;
    }
}
