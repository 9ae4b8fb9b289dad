// The merge pass called in-process: entries in tocs and what the merged pages keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/merge_pass.h"
#include "merge/sources/source.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/messages.h"
#include "shared/run_settings.h"
#include "support/document_fixtures.h"
#include "support/fixtures.h"
#include "support/part_fault.h"
#include "support/read_ahead_probe.h"

namespace fs = std::filesystem;
using sheaf::toc_entry;

namespace {

void merge(const fs::path& in, const fs::path& out) {
    sheaf::path = in.string();
    sheaf::new_path = out.string();
    fs::create_directories(out);
    sheaf::add_pdf();
}

// A 3-page source whose first page links forward to page 3 and whose last page links back to page 1.
void make_linked_pdf(const fs::path& file) {
    fixtures::make_pdf(file, "l", 3);
    QPDF pdf;
    pdf.processFile(file.string().c_str());
    auto pages = pdf.getAllPages();
    auto link = [&](QPDFObjectHandle from, QPDFObjectHandle to) {
        auto annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] >>");
        auto dest = QPDFObjectHandle::newArray();
        dest.appendItem(to);
        dest.appendItem(QPDFObjectHandle::newName("/Fit"));
        annot.replaceKey("/Dest", dest);
        from.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(annot)}));
    };
    link(pages[0], pages[2]);
    link(pages[2], pages[0]);
    const std::string temporary = file.string() + ".tmp";  // the writer keeps the pointer
    QPDFWriter w(pdf, temporary.c_str());
    w.write();
    fs::rename(file.string() + ".tmp", file);
}

}  // namespace

TEST(MergePass, RecordsOneEntryPerSourceAtItsFirstPage) {
    struct c {
        std::vector<int> pages;
        std::vector<int> starts;
    };
    const c cases[] = {{{3}, {1}}, {{3, 5, 2}, {1, 4, 9}}, {{2, 0, 1}, {1, 3, 3}}};
    for (const auto& k : cases) {
        fixtures::temp_folder dir;
        std::vector<toc_entry> expected;
        // One source per nested folder keeps the walk order fixed.
        fs::path folder = dir / "in";
        for (size_t i = 0; i < k.pages.size(); ++i) {
            std::string name = "第" + std::to_string(i + 1) + "章 简介";
            if (k.pages[i] == 0) {
                QPDF empty;
                empty.emptyPDF();
                fs::create_directories(folder);
                QPDFWriter((empty), (folder / (name + ".pdf")).string().c_str()).write();
            } else {
                fixtures::make_pdf(folder / (name + ".pdf"), name, k.pages[i]);
            }
            expected.push_back({1, name, k.starts[i]});
            folder /= "next";
        }
        merge(dir / "in", dir / "out");
        EXPECT_EQ(sheaf::tocs, expected);
        int total = 0;
        for (int p : k.pages) total += p;
        EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), total);
    }
}

TEST(MergePass, LinksWithinASourceLandOnTheirOwnPages) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 2);
    make_linked_pdf(dir / "in/next/linked.pdf");
    merge(dir / "in", dir / "out");

    QPDF merged;
    merged.processFile((dir / "out/merge.pdf").string().c_str());
    auto pages = merged.getAllPages();
    ASSERT_EQ(pages.size(), 5u);
    auto target = [&](size_t page) {
        auto dest = pages[page].getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
        for (size_t i = 0; i < pages.size(); ++i)
            if (dest.isIndirect() && dest.getObjGen() == pages[i].getObjGen()) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(target(2), 4) << "forward link";
    EXPECT_EQ(target(4), 2) << "backward link";
}

// Memory running out inside a part of a source is no damage that leaves the
// part out: the run ends with the line that says so, naming the source. A
// part the library cannot read is left out, and the run goes on.
TEST(MergePass, MemoryRunningOutInAPartEndsTheRunWhileDamageLeavesThePartOut) {
    enum class fault { memory, damage };
    enum class outcome { source_line, bad_alloc, merged };
    struct row {
        const char* part;
        fault kind;
        outcome expected;
    };
    // a.pdf, the first source, has every one of these parts.
    const row rows[] = {
        {"/Info", fault::memory, outcome::source_line},
        {"/OCProperties", fault::memory, outcome::source_line},
        {"/EmbeddedFiles", fault::memory, outcome::source_line},
        {"/Threads", fault::memory, outcome::source_line},
        {"/OutputIntents", fault::memory, outcome::source_line},
        {"stream lengths", fault::memory, outcome::source_line},
        // Sharing runs once every source is in: no source to name.
        {"shared objects", fault::memory, outcome::bad_alloc},
        {"/OCProperties", fault::damage, outcome::merged},
        {"/Info", fault::damage, outcome::merged},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.part) + (r.kind == fault::memory ? " out of memory" : " damaged"));
        fixtures::temp_folder dir;
        fixtures::make_fidelity_folder(dir / "in");
        static const row* current = nullptr;
        current = &r;
        sheaf::part_fault = [](const char* part) {
            if (std::string(part) != current->part) return;
            if (current->kind == fault::memory) throw std::bad_alloc();
            throw std::runtime_error("damaged part");
        };
        outcome seen = outcome::merged;
        std::string said;
        try {
            merge(dir / "in", dir / "out");
        } catch (const sheaf::failure& e) {
            seen = outcome::source_line;
            said = e.what();
        } catch (const std::bad_alloc&) {
            seen = outcome::bad_alloc;
        }
        sheaf::part_fault = nullptr;
        EXPECT_EQ(seen, r.expected) << said;
        if (seen == outcome::source_line)
            EXPECT_EQ(said, sheaf::line(sheaf::message::source_out_of_memory, (dir / "in/a.pdf").string()));
        EXPECT_EQ(fs::exists(dir / "out/merge.pdf"), r.expected == outcome::merged);
        if (r.expected == outcome::merged) EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), 7);
    }
}

// The second thread stays a fixed number of sources ahead of the merge,
// however far behind the merge falls: here it takes none until the reader
// has stopped, then one at a time.
TEST(ReadAhead, HoldsAtMostItsLimitOfPreparedSources) {
    fixtures::temp_folder dir;
    std::vector<sheaf::source> sources;
    for (int i = 0; i < 7; ++i) {
        const fs::path file = dir / ("s" + std::to_string(i) + ".pdf");
        fixtures::make_pdf(file, "s", 1);
        sources.push_back({file.string(), file.filename().string(), sheaf::source_handle(file.string()),
                           nullptr, sheaf::source::origin::source});
    }
    const std::size_t limit = 3;
    auto prepared = [&] {
        return static_cast<std::size_t>(
            std::count_if(sources.begin(), sources.end(), [](const sheaf::source& s) { return s.doc != nullptr; }));
    };
    sheaf::read_ahead ahead(sources, limit);
    sheaf::read_ahead_probe::wait_until_idle(ahead);
    EXPECT_EQ(sheaf::read_ahead_probe::held(ahead), limit);
    EXPECT_EQ(prepared(), limit);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_NE(ahead.take(i).doc, nullptr) << i;
        sheaf::read_ahead_probe::wait_until_idle(ahead);
        EXPECT_EQ(sheaf::read_ahead_probe::held(ahead), std::min(limit, sources.size() - i - 1)) << i;
        EXPECT_EQ(prepared(), std::min(i + 1 + limit, sources.size())) << i;
    }
}

// A place among the copies kept open counts as it is taken, so that the two
// threads making copies at once cannot both take the last one; a place no
// copy took is free again once it goes.
TEST(CopyPlaces, EachPlaceCountsAsItIsTaken) {
    const std::size_t places = sheaf::sources_kept_open() / 2;
    std::vector<sheaf::copy_place> taken;
    for (std::size_t i = 0; i < places; ++i) {
        taken.push_back(sheaf::copy_place::take());
        ASSERT_TRUE(taken.back()) << i;
    }
    EXPECT_FALSE(sheaf::copy_place::take()) << "every place is taken";
    taken.pop_back();
    EXPECT_TRUE(sheaf::copy_place::take()) << "a place given back";
}
