// What a merged file keeps besides its pages: layers that stay hidden,
// attachments, the PDF version, URI bases, article threads, the document
// information and view settings. Both outputs are read back by readers other
// than the code that wrote them: poppler's pdftotext and pdfdetach, QPDF.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "merge/document/part_table.h"
#include "shared/messages.h"
#include "support/document_fixtures.h"
#include "support/fixtures.h"
#include "support/mupdf_view.h"

namespace fs = std::filesystem;

namespace {

// a.pdf (pages 1-2), sub/b.pdf (3-4, plain), sub/sub/c.pdf (5-7).
struct merged_parts {
    // The two paths below point into this folder, so they are only good while the object that
    // holds it lives.
    fixtures::temp_folder dir;
    fs::path merged, bookmarked;

    merged_parts() {
        fixtures::make_fidelity_folder(dir / "in");
        auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
        // Thrown rather than asserted, since GoogleTest's ASSERT macros return from the function
        // they stand in and cannot be used in a constructor. The message carries the program's own
        // error output into the failed test.
        if (r.status != 0) throw std::runtime_error("sheaf failed: " + r.err);
        merged = dir / "out/merge.pdf";
        bookmarked = dir / "out/merge_bookmark.pdf";
    }
    std::vector<fs::path> outputs() const { return {merged, bookmarked}; }
};

// Built on the first call and shared by the tests that only read the outputs, so the program runs
// once for them, and a test picked out by a filter still gets its files. Tests must not change
// what lies in this folder. If the constructor throws, the static stays unbuilt and the next
// caller tries the run again.
merged_parts& parts() {
    static merged_parts merged;
    return merged;
}

// Makes a path one word for the shell, spaces and parentheses included. The path itself must not
// hold a single quote, which would end the quoting early.
std::string quoted(const fs::path& file) { return "'" + file.string() + "'"; }

// "%PDF-1.7" is exactly eight bytes, so the line end after it stays out of the comparison. A
// shorter file gives a shorter string, which then fails to match.
std::string header_of(const fs::path& file) { return fixtures::read_file(file).substr(0, 8); }

// Translates the program's own enum into the one the fixtures use. The switch has no default, so a
// compiler can warn when a new home is added without a case here; the return after it is reached
// only by a value outside the three.
fixtures::part_place place_of(sheaf::part_home home) {
    switch (home) {
        case sheaf::part_home::catalog: return fixtures::part_place::catalog;
        case sheaf::part_home::names: return fixtures::part_place::names;
        case sheaf::part_home::trailer: return fixtures::part_place::trailer;
    }
    return fixtures::part_place::catalog;
}

using part_value = std::function<std::string(fixtures::pdf_objects&)>;

// Key and place come from the program's table and only the value from the test, so a row added to
// that table is tried in its right place without a change here.
fixtures::document_part part_as(const sheaf::document_part& part, part_value value) {
    return {std::string(part.key), place_of(part.home), std::move(value)};
}

// a.pdf, then sub/b.pdf: the source with `parts` first when `first`. Each has 2 pages.
fs::path make_sources_with(const fs::path& in, const std::vector<fixtures::document_part>& parts, bool first) {
    // The file names set the order: a.pdf is walked before sub/b.pdf. With `first` false the two
    // swap roles, and the source with the parts is the later one.
    fs::path with_parts = first ? in / "a.pdf" : in / "sub/b.pdf";
    fixtures::make_parts_pdf(with_parts, "P", 2, parts);
    fixtures::make_pdf(first ? in / "sub/b.pdf" : in / "a.pdf", "plain", 2);
    return with_parts;
}

// The redirection brings qpdf's warnings, which go to standard error, into the text that is
// searched. Both checks are needed: the first shows that qpdf ran and reached its verdict, the
// second that it had nothing to warn about on the way.
void expect_checked_by_qpdf(const fs::path& file) {
    std::string said = fixtures::command_output("qpdf --check " + quoted(file) + " 2>&1");
    EXPECT_NE(said.find("No syntax or stream encoding errors found"), std::string::npos) << said;
    EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

}  // namespace

// Tested twice: first by what a reader extracts, where text on a hidden layer is missing, then by
// the layer dictionaries themselves. The sources hide their Notes layers in different ways, a by
// listing it as off and c through its base state, and both ways must survive in one shared
// configuration.
TEST(DocumentParts, LayersHiddenInTheirSourceStayHiddenOnScreenAndInPrint) {
    for (auto& file : parts().outputs()) {
        SCOPED_TRACE(file.filename().string());
        std::string text = fixtures::command_output("pdftotext -q " + quoted(file) + " -");
        EXPECT_NE(text.find("A layer Base"), std::string::npos) << text;
        EXPECT_NE(text.find("C layer Extra"), std::string::npos) << "on, though c's base state is OFF";
        EXPECT_EQ(text.find("A layer Notes"), std::string::npos) << "listed as OFF in a";
        EXPECT_EQ(text.find("C layer Notes"), std::string::npos) << "off through c's base state";
        EXPECT_NE(text.find("B p1"), std::string::npos);
    }
    auto pdf = fixtures::read_pdf(parts().merged);
    auto properties = pdf->getRoot().getKey("/OCProperties");
    ASSERT_TRUE(properties.isDictionary());
    auto groups = properties.getKey("/OCGs").getArrayAsVector();
    // Two layers from a, then two from c, with b adding none; so indexes 0 and 2 are the two Notes
    // layers. The count is asserted because the lines below index into the vector.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].getKey("/Name").getUTF8Value(), "Notes");
    EXPECT_EQ(groups[2].getKey("/Name").getUTF8Value(), "Notes");
    EXPECT_NE(groups[0].getObjGen(), groups[2].getObjGen()) << "two sources' layers of one name stay two";
    auto config = properties.getKey("/D");
    // One base state holds for the whole merged document. Taking over c's OFF would also hide
    // layers of a that are merely not mentioned, so the hidden layers have to be listed one by
    // one, as checked next.
    EXPECT_FALSE(config.getKey("/BaseState").isNameAndEquals("/OFF"));
    // Compared as a set of object identities: the names would not tell the two Notes layers apart,
    // and the order within the list does not matter.
    std::set<QPDFObjGen> off;
    for (auto& group : config.getKey("/OFF").getArrayAsVector()) off.insert(group.getObjGen());
    EXPECT_EQ(off, (std::set<QPDFObjGen>{groups[0].getObjGen(), groups[2].getObjGen()}));
    EXPECT_EQ(config.getKey("/Order").getArrayNItems(), 4);
    EXPECT_EQ(config.getKey("/RBGroups").getArrayNItems(), 2) << "one radio group per source";
    EXPECT_EQ(config.getKey("/Locked").getArrayNItems(), 2);
    EXPECT_EQ(config.getKey("/AS").getArrayNItems(), 2) << "print states follow each layer's usage";
}

// A panel setting is kept when every source that has layers states the same value. Each setting is
// judged on its own, so a source pair can lose its list mode and still keep its intent.
TEST(DocumentParts, LayersPanelKeepsWhatTheSourcesAgreeOn) {
    struct row {
        std::vector<std::string> panels;  // each source's; "-" for a source without layers
        std::string list_mode, intent;    // in merge.pdf, "" for none
    };
    // In the second row the middle source has no layers and so no say: /VisiblePages stays. In the
    // third the second source has layers but states nothing, which counts as disagreement, and the
    // setting goes. In the fifth the equal intents stay while a list mode stated by one source
    // alone is dropped. The expected array has spaces inside its brackets because that is how QPDF
    // prints one.
    std::vector<row> rows = {
        {{"/ListMode /VisiblePages", "/ListMode /VisiblePages"}, "/VisiblePages", ""},
        {{"/ListMode /VisiblePages", "-", "/ListMode /VisiblePages"}, "/VisiblePages", ""},
        {{"/ListMode /VisiblePages", ""}, "", ""},
        {{"/ListMode /VisiblePages", "/ListMode /AllPages"}, "", ""},
        {{"/Intent [/View /Design]", "/Intent [/View /Design] /ListMode /AllPages"}, "", "[ /View /Design ]"},
        {{"/Intent [/View /Design]", "/Intent /View"}, "", ""},
        {{"/Intent /Design", ""}, "", ""},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.panels.front() + " then " + r.panels.back());
        fixtures::temp_folder dir;
        fs::path at = dir / "in";
        for (auto& panel : r.panels) {
            fixtures::document_source source{.label = "x", .pages = 1};
            // The two blank cases differ here: "-" makes a source without layers, while an empty
            // panel makes one with two layers and nothing said about how to list them.
            if (panel != "-") source.layers = {{"Shown", true}, {"Hidden", false}};
            source.layers_panel = panel == "-" ? "" : panel;
            fixtures::make_document_pdf(at / "x.pdf", source);
            // Going one folder deeper each time makes the walk order the order of the row, and
            // lets every source have the same file name.
            at /= "sub";
        }
        auto run = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
        ASSERT_EQ(run.status, 0) << run.err;
        for (auto* name : {"merge.pdf", "merge_bookmark.pdf"}) {
            auto config = fixtures::read_pdf(dir / "out" / name)->getRoot().getKey("/OCProperties").getKey("/D");
            // A key that is absent reads as a null object, which the checks below turn into the
            // empty string the rows use for "none".
            auto list_mode = config.getKey("/ListMode"), intent = config.getKey("/Intent");
            EXPECT_EQ(list_mode.isNull() ? "" : list_mode.unparse(), r.list_mode) << name;
            EXPECT_EQ(intent.isNull() ? "" : intent.unparse(), r.intent) << name;
        }
    }
}

// An alternate configuration from one source has to say something about the layers of the others
// too, or switching to it would change what they show. For those layers the merged one falls back
// on their own source's default state.
TEST(DocumentParts, AlternateLayerConfigurationsKeepTheOtherSourcesDefaults) {
    // a's "a all on" shows a's hidden layer; c's hidden layers stay hidden in it.
    fixtures::temp_folder dir;
    auto sources = fixtures::fidelity_sources();
    sources[0].all_on_config = true;
    fs::path at = dir / "in";
    for (auto& source : sources) {
        fixtures::make_document_pdf(at / "x.pdf", source);
        at /= "sub";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto pdf = fixtures::read_pdf(dir / "out/merge.pdf");
    auto properties = pdf->getRoot().getKey("/OCProperties");
    auto groups = properties.getKey("/OCGs").getArrayAsVector();  // a: Notes, Base; c: Notes, Extra
    ASSERT_EQ(groups.size(), 4u);
    auto configs = properties.getKey("/Configs");
    ASSERT_EQ(configs.getArrayNItems(), 1);
    auto all_on = configs.getArrayItem(0);
    EXPECT_EQ(all_on.getKey("/Name").getUTF8Value(), "A all on");
    EXPECT_TRUE(all_on.getKey("/Intent").isNameAndEquals("/View"));
    EXPECT_FALSE(all_on.hasKey("/BaseState")) << "spelled out as the merged default's is";
    // Reduces a list of layers to their object identities, so that lists compare equal whatever
    // their order.
    auto objects = [](QPDFObjectHandle list) {
        std::set<QPDFObjGen> out;
        for (auto& item : list.getArrayAsVector()) out.insert(item.getObjGen());
        return out;
    };
    // This list and the OFF list below share out all four layers, three on and one off. With no
    // base state written, the state of each layer can be read straight from the lists.
    EXPECT_EQ(objects(all_on.getKey("/ON")),
              (std::set<QPDFObjGen>{groups[0].getObjGen(), groups[1].getObjGen(), groups[3].getObjGen()}))
        << "a's layers, and c's Extra, on by default";
    EXPECT_EQ(objects(all_on.getKey("/OFF")), std::set<QPDFObjGen>{groups[2].getObjGen()})
        << "c's Notes, off by default";
    EXPECT_EQ(all_on.getKey("/Order").getArrayNItems(), 4) << "every layer listed in the panel";
    std::string check = fixtures::command_output("qpdf --check " + quoted(dir / "out/merge.pdf"));
    EXPECT_EQ(check.find("(exit"), std::string::npos) << check;
}

TEST(DocumentParts, EveryAttachmentComesOutUnderItsOwnName) {
    for (auto& file : parts().outputs()) {
        SCOPED_TRACE(file.filename().string());
        fixtures::temp_folder saved;
        std::string said = fixtures::command_output("pdfdetach -saveall -o " + quoted(saved.root) + " " + quoted(file));
        EXPECT_EQ(said, "");
        // Looking up a missing name in this map gives an empty string, so a lost attachment fails
        // its own comparison without stopping the others. The count is taken before those lookups,
        // which can add entries.
        std::map<std::string, std::string> files;
        for (auto& entry : fs::directory_iterator(saved.root))
            files[entry.path().filename().string()] = fixtures::read_file(entry.path());
        ASSERT_EQ(files.size(), 4u) << fixtures::command_output("pdfdetach -list " + quoted(file));
        EXPECT_EQ(files["data.txt"], "alpha data\n");
        EXPECT_EQ(files["data (2).txt"], "gamma data\n") << "c's data.txt, renamed";
        EXPECT_EQ(files["a only.txt"], "only in a\n");
        EXPECT_EQ(files["C inner.pdf"].substr(0, 5), "%PDF-") << "the portfolio's document";
    }
    auto pdf = fixtures::read_pdf(parts().merged);
    auto root = pdf->getRoot();
    QPDFNameTreeObjectHelper tree(root.getKey("/Names").getKey("/EmbeddedFiles"), *pdf);
    // Asserted, not just expected: the next line follows the iterator that find returns, which
    // must not be the end. A rename has to reach both the key in the tree and the name inside the
    // file specification, as readers may show either.
    ASSERT_TRUE(tree.hasName("data (2).txt"));
    EXPECT_EQ(tree.find("data (2).txt")->second.getKey("/F").getUTF8Value(), "data (2).txt");
    EXPECT_FALSE(root.hasKey("/Collection")) << "merge.pdf opens on its pages, not as a portfolio";
    auto associated = root.getKey("/AF").getArrayAsVector();
    ASSERT_EQ(associated.size(), 2u);
    EXPECT_EQ(associated[0].getKey("/UF").getUTF8Value(), "data.txt");
    EXPECT_EQ(associated[1].getKey("/UF").getUTF8Value(), "data (2).txt") << "the same file as the tree's";
}

TEST(DocumentParts, AttachmentsAddedByQpdfSurviveUnderTheirOwnNames) {
    // qpdf's own attachment option as the producer: the same name in two sources.
    fixtures::temp_folder dir;
    fs::path at = dir / "in";
    // The middle source gets no attachment. The third one's notes.txt must still become "notes
    // (2).txt": the number counts uses of the name, not the position of the source.
    for (std::string label : {"one", "two", "three"}) {
        fs::path plain = dir / (label + ".pdf");
        fixtures::make_pdf(plain, label, 1);
        fs::create_directories(at);
        std::string add;
        if (label != "two") {
            // The same path is rewritten for each label, so the sources embed equal names with
            // different bytes. That works because qpdf is run on it in this same pass of the loop,
            // before the next write.
            fixtures::write_file(dir / "notes.txt", label + " notes\n");
            add = " --add-attachment " + quoted(dir / "notes.txt") + " --";
        }
        // qpdf prints nothing when it succeeds, so any output at all means the source was not made
        // as intended and the test stops there.
        ASSERT_EQ(fixtures::command_output("qpdf " + quoted(plain) + add + " " + quoted(at / "s.pdf")), "");
        at /= "sub";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::string name : {"merge.pdf", "merge_bookmark.pdf"}) {
        fixtures::temp_folder saved;
        fixtures::command_output("pdfdetach -saveall -o " + quoted(saved.root) + " " + quoted(dir / "out" / name));
        EXPECT_EQ(fixtures::read_file(saved / "notes.txt"), "one notes\n") << name;
        EXPECT_EQ(fixtures::read_file(saved / "notes (2).txt"), "three notes\n") << name;
    }
}

// Names taken in any order, by earlier renames too, still give every file a
// name of its own; and its own bytes.
TEST(DocumentParts, AttachmentsNamedAlikeInAnyOrderStayApart) {
    fixtures::temp_folder dir;
    // Seven attachments compete for four names. If the second source's data.txt is renamed to
    // "data (2).txt", it takes a name the third and fourth sources bring themselves; "data
    // (3).txt" is already used by the first, and "data (4).txt" turns up last. A rename therefore
    // has to look at names given earlier as well as at original ones.
    std::vector<std::vector<std::string>> sources = {
        {"data.txt", "data (3).txt"}, {"data.txt"}, {"data.txt", "data (2).txt"}, {"data (2).txt", "data (4).txt"}};
    // The contents are compared, not the new names, which leaves the numbering free. Source label
    // and old name make each text unique, so a file overwritten on extraction or given another's
    // bytes shows up as a difference.
    std::multiset<std::string> contents;
    fs::path at = dir / "in";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        fixtures::document_source s{.label = "S" + std::to_string(i)};
        for (auto& name : sources[i]) {
            s.attachments.push_back({name, s.label + " " + name});
            contents.insert(s.label + " " + name);
        }
        fixtures::make_document_pdf(at / "s.pdf", s);
        at /= "sub";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    fixtures::temp_folder saved;
    EXPECT_EQ(fixtures::command_output("pdfdetach -saveall -o " + quoted(saved.root) + " " + quoted(dir / "out/merge.pdf")), "");
    std::multiset<std::string> found;
    for (auto& entry : fs::directory_iterator(saved.root)) found.insert(fixtures::read_file(entry.path()));
    EXPECT_EQ(found, contents);
    // The first user of a name keeps it unchanged.
    EXPECT_EQ(fixtures::read_file(saved / "data.txt"), "S0 data.txt");
}

// The header and the catalog's version both count: a starts with 1.4 but its catalog says 1.7,
// which beats c's 1.6. Extension levels are compared per prefix, so the highest level of one can
// come from a and that of another from c.
TEST(DocumentParts, VersionIsTheHighestOfTheSourcesWithEachExtensionsHighestLevel) {
    // a: header 1.4, catalog 1.7, Adobe level 3; c: header 1.6.
    for (auto& file : parts().outputs()) EXPECT_EQ(header_of(file), "%PDF-1.7") << file.filename();
    auto extensions = fixtures::read_pdf(parts().merged)->getRoot().getKey("/Extensions");
    ASSERT_TRUE(extensions.isDictionary());
    EXPECT_EQ(extensions.getKey("/ADBE").getKey("/ExtensionLevel").getIntValue(), 3);
    EXPECT_EQ(extensions.getKey("/XMPL").getKey("/ExtensionLevel").getIntValue(), 2) << "c's, above a's 1";
}

TEST(DocumentParts, HeaderVersionFollowsTheNewestSource) {
    struct row {
        std::vector<std::pair<std::string, std::string>> sources;  // header, catalog /Version
        std::string header;
    };
    // The larger of header and catalog version counts for each source, then the largest over all
    // sources, wherever it stands in the order. A catalog version that cannot be read, such as
    // "junk", leaves the header's 1.5 in force. For the capped rows, 1.9 falls back to 1.7 and 3.0
    // to 2.0; the rows with long runs of digits hold numbers too large for a 32-bit integer, which
    // must end at the same caps.
    std::vector<row> rows = {
        {{{"1.3", ""}, {"1.3", ""}}, "%PDF-1.3"},
        {{{"1.4", ""}, {"2.0", ""}, {"1.5", ""}}, "%PDF-2.0"},
        {{{"1.4", "1.6"}, {"1.5", ""}}, "%PDF-1.6"},
        {{{"1.2", ""}, {"1.5", "junk"}}, "%PDF-1.5"},
        // Versions no reader knows count as the highest known below them.
        {{{"1.4", "99999999999.9"}, {"1.5", ""}}, "%PDF-2.0"},
        {{{"1.4", "1.9"}, {"1.5", ""}}, "%PDF-1.7"},
        {{{"1.4", ""}, {"3.0", ""}}, "%PDF-2.0"},
        {{{"1.4", "1.99999999999"}, {"1.2", ""}}, "%PDF-1.7"},
    };
    for (auto& r : rows) {
        fixtures::temp_folder dir;
        fs::path at = dir / "in";
        for (auto& [header, version] : r.sources) {
            fixtures::make_document_pdf(at / "x.pdf", {.label = "x", .header = header, .catalog_version = version});
            at /= "sub";
        }
        auto run = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(header_of(dir / "out/merge.pdf"), r.header) << r.sources.size() << " sources";
    }
}

// A document has room for one URI base in its catalog, but a and c each have their own. The links
// must therefore come out already resolved, and the base must be gone, as the last check on the
// catalog demands.
TEST(DocumentParts, RelativeLinksResolveAgainstTheirOwnSourcesBase) {
    auto pdf = fixtures::read_pdf(parts().merged);
    std::vector<std::string> uris;
    for (auto page : pdf->getAllPages()) {
        // Pages without annotations are passed over. On the rest each annotation adds an entry, in
        // page order, so one too many fails the comparison just as a missing one does.
        if (!page.getKey("/Annots").isArray()) continue;
        for (auto& annot : page.getKey("/Annots").getArrayAsVector())
            uris.push_back(annot.getKey("/A").getKey("/URI").getUTF8Value());
    }
    EXPECT_EQ(uris,
              (std::vector<std::string>{"https://example.com/a/doc.html", "https://example.org/docs/v2/doc.html"}));
    EXPECT_FALSE(pdf->getRoot().hasKey("/URI"));
    // Outline items too, as MuPDF follows them.
    std::vector<fixtures::outline_seen> items = {{1, "Web page", 0, "https://example.com/doc.html", false},
                                                 {1, "Web page", 0, "https://example.org/docs/doc.html", false}};
    // Items that lead to a web address show page 0 and the resolved address.
    EXPECT_EQ(fixtures::outline_of(parts().merged), items);
}

TEST(DocumentParts, ArticleThreadsRunThroughTheMergedPages) {
    for (auto& file : parts().outputs()) {
        SCOPED_TRACE(file.filename().string());
        auto pdf = fixtures::read_pdf(file);
        auto pages = pdf->getAllPages();
        std::map<QPDFObjGen, int> page_number;
        // Maps a page object to its number, counted from 1. A bead that points at an object which
        // is not a page of the merged file gets 0 from the lookup below and so fails the
        // comparison with the expected pages.
        for (size_t i = 0; i < pages.size(); ++i) page_number[pages[i].getObjGen()] = static_cast<int>(i) + 1;
        auto threads = pdf->getRoot().getKey("/Threads").getArrayAsVector();
        ASSERT_EQ(threads.size(), 2u);
        std::vector<std::vector<int>> expected = {{1, 2}, {5, 6, 7}};
        std::set<QPDFObjGen> beads;
        for (size_t t = 0; t < threads.size(); ++t) {
            std::vector<int> through;
            auto bead = threads[t].getKey("/F");
            // Beads form a ring through /N, so the walk ends on returning to the thread's first
            // bead. The limit of 10 is well above the longest thread, three beads, and keeps a
            // ring that never closes from hanging the test.
            do {
                EXPECT_EQ(bead.getKey("/T").getObjGen(), threads[t].getObjGen());
                through.push_back(page_number[bead.getKey("/P").getObjGen()]);
                beads.insert(bead.getObjGen());
                bead = bead.getKey("/N");
            } while (bead.getObjGen() != threads[t].getKey("/F").getObjGen() && through.size() < 10);
            EXPECT_EQ(through, expected[t]);
        }
        // Each page lists the beads on it, and no bead of a thread that is not there.
        for (size_t i = 0; i < pages.size(); ++i) {
            auto list = pages[i].getKey("/B");
            // Indexes 0 and 1 are a's pages and 4 to 6 are c's; 2 and 3 belong to b, which has no
            // thread. The set of beads has to be complete before this loop, since it holds those
            // of both threads.
            bool threaded = (i < 2 || i >= 4);
            ASSERT_EQ(list.isArray() ? list.getArrayNItems() : 0, threaded ? 1 : 0) << "page " << i + 1;
            if (threaded) EXPECT_TRUE(beads.count(list.getArrayItem(0).getObjGen())) << "page " << i + 1;
        }
    }
}

// A merged file has one title, one metadata stream and one set of view settings, and they come
// from a, the first source. What would start a script on opening is the exception and is not
// carried.
TEST(DocumentParts, FirstSourcesInformationMetadataAndViewSettingsNoScripts) {
    auto pdf = fixtures::read_pdf(parts().merged);
    auto root = pdf->getRoot();
    EXPECT_EQ(pdf->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Alpha report");
    auto xmp = root.getKey("/Metadata");
    ASSERT_TRUE(xmp.isStream());
    auto data = xmp.getStreamData();
    // The angle brackets tie the match to the whole text of an XML element, so a longer title that
    // merely contains these words does not pass.
    EXPECT_NE(std::string(data->getBuffer(), data->getBuffer() + data->getSize()).find(">Alpha report<"),
              std::string::npos);
    EXPECT_TRUE(root.getKey("/PageMode").isNameAndEquals("/UseThumbs"));
    EXPECT_TRUE(root.getKey("/PageLayout").isNameAndEquals("/TwoColumnLeft"));
    EXPECT_TRUE(root.getKey("/ViewerPreferences").getKey("/DisplayDocTitle").getBoolValue());
    // A merged document runs none of its sources' opening scripts.
    EXPECT_FALSE(root.hasKey("/OpenAction"));
    EXPECT_FALSE(root.hasKey("/AA"));
    // The name dictionary itself stays, as it holds the attachments; just its scripts entry must
    // be missing.
    EXPECT_FALSE(root.getKey("/Names").hasKey("/JavaScript"));
    std::string info = fixtures::command_output("pdfinfo " + quoted(parts().merged));
    EXPECT_NE(info.find("Alpha report"), std::string::npos) << info;
}

TEST(DocumentParts, NoScriptRunsByItselfFormScriptsStay) {
    fixtures::temp_folder dir;
    fixtures::make_document_pdf(dir / "in/a.pdf", {.label = "a", .scripts = true, .page_scripts = true});
    fixtures::make_document_pdf(dir / "in/sub/b.pdf", {.label = "b", .page_scripts = true});
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto* name : {"merge.pdf", "merge_bookmark.pdf"}) {
        SCOPED_TRACE(name);
        auto pdf = fixtures::read_pdf(dir / "out" / name);
        auto root = pdf->getRoot();
        EXPECT_FALSE(root.hasKey("/OpenAction"));
        EXPECT_FALSE(root.hasKey("/AA"));
        EXPECT_FALSE(root.getKey("/Names").hasKey("/JavaScript"));
        auto pages = pdf->getAllPages();
        ASSERT_EQ(pages.size(), 4u);
        for (auto& page : pages) EXPECT_FALSE(page.hasKey("/AA")) << "a page runs nothing when it opens or closes";
        // The form field sits on the second page of each source, which gives indexes 1 and 3 among
        // the four merged pages.
        for (int p : {1, 3}) {
            auto field = pages[p].getKey("/Annots").getArrayItem(0);
            // Whether a trigger goes depends on when it fires and on what it does. Those fired by
            // a page opening or closing are dropped if they run a script; /PC fires with the page
            // too, but its action here is no script, so it stays, as do the field's own triggers.
            std::set<std::string> triggers;
            for (auto& key : field.getKey("/AA").getKeys()) triggers.insert(key);
            EXPECT_EQ(triggers, (std::set<std::string>{"/C", "/F", "/Fo", "/K", "/PC", "/V"}))
                << "the form's scripts, one the user sets off, and a page trigger that runs no script";
            EXPECT_EQ(field.getKey("/AA").getKey("/K").getKey("/S").getName(), "/JavaScript");
        }
    }
    // poppler finds the form's scripts, and the page's no more.
    std::string info = fixtures::command_output("pdfinfo -js " + quoted(dir / "out/merge.pdf"));
    EXPECT_NE(info.find("a K"), std::string::npos) << info;
    EXPECT_NE(info.find("b C"), std::string::npos) << info;
    // These are texts out of the removed scripts. Searching for them also finds a script that is
    // still reachable by some path the key checks above do not look at.
    for (auto* gone : {"page open", "page close", "PO", "PV", "app.alert('a')"})
        EXPECT_EQ(info.find(gone), std::string::npos) << gone << "\n" << info;
}

// The setting to show the bookmarks replaces the /UseThumbs that merge.pdf takes from a. It is
// read once through the library and once in qpdf's JSON output.
TEST(DocumentParts, BookmarkedCopyOpensWithItsBookmarksShown) {
    std::string json = fixtures::command_output("qpdf --json --json-key=qpdf " + quoted(parts().bookmarked));
    auto pdf = fixtures::read_pdf(parts().bookmarked);
    EXPECT_TRUE(pdf->getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"));
    auto root = pdf->getRoot().getObjGen();
    // Builds the key under which qpdf lists the catalog, for example "obj:12 0 R" for object 12 of
    // generation 0, so that the search for the page mode starts there.
    auto at = json.find("\"obj:" + std::to_string(root.getObj()) + " " + std::to_string(root.getGen()) + " R\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(json.find("\"/PageMode\": \"/UseOutlines\"", at), std::string::npos);
    // The rest of the catalog is merge.pdf's.
    EXPECT_TRUE(pdf->getRoot().getKey("/PageLayout").isNameAndEquals("/TwoColumnLeft"));
}

TEST(DocumentParts, SourcesWithoutThemAddNone) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "in/a.pdf", "a", 1);
    fixtures::make_document_pdf(dir / "in/sub/b.pdf", {.label = "b", .orphan_bead = true});
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto pdf = fixtures::read_pdf(dir / "out/merge.pdf");
    auto root = pdf->getRoot();
    EXPECT_FALSE(root.hasKey("/Names"));
    EXPECT_FALSE(pdf->getTrailer().hasKey("/Info"));
    // Goes through the program's own table, so a catalog part added to it later is covered as
    // well. The version is left out here and checked by the file header at the end of the test.
    for (auto& part : sheaf::document_parts_carried)
        if (part.home == sheaf::part_home::catalog && part.key != "/Version")
            EXPECT_FALSE(root.hasKey(std::string(part.key))) << part.key;
    auto second = pdf->getAllPages().at(1);
    EXPECT_FALSE(second.hasKey("/B")) << "a bead without its thread is dropped";
    EXPECT_EQ(header_of(dir / "out/merge.pdf"), "%PDF-1.4");
}

// Every part the merge copies is walked by the nesting guard first: 100,000
// arrays chained below it end the run with the nesting line, where QPDF's
// copy would recurse as deep. The parts taken from the first source only are
// not walked in a later source, which merges.
TEST(DocumentParts, EveryCopiedPartIsUnderTheNestingGuard) {
    // Gives back a function, not a finished text, because the chain has to be added to the very
    // file being built. The outer value has the type the table asks for, so the part is not turned
    // down for its type before its depth matters.
    auto deep = [](sheaf::part_type type) {
        return [type](fixtures::pdf_objects& pdf) {
            std::string chain = fixtures::array_chain(pdf, 100000);
            if (type == sheaf::part_type::array) return "[" + chain + "]";
            if (type == sheaf::part_type::dictionary) return "<< /Deep " + chain + " >>";
            return fixtures::ref(pdf.add(fixtures::stream("/Deep " + chain, "x")));
        };
    };
    std::vector<fixtures::document_part> first_source_only;
    for (auto& part : sheaf::document_parts_carried) {
        // Names and strings are skipped because they contain nothing and so cannot be nested.
        if (part.use != sheaf::part_use::copied || part.type == sheaf::part_type::name ||
            part.type == sheaf::part_type::string)
            continue;
        // Collected on the way for the second half, where the same deep values sit in a source
        // that is not the first.
        if (part.from == sheaf::carried_from::first_source) first_source_only.push_back(part_as(part, deep(part.type)));
        SCOPED_TRACE(part.key);
        fixtures::temp_folder dir;
        fs::path source = make_sources_with(dir / "in", {part_as(part, deep(part.type))}, true);
        auto r = fixtures::run_sheaf(dir.root, fixtures::answers((dir / "in").string(), "out"));
        EXPECT_EQ(r.status, 1);
        // One line naming the source: on Windows it also shows the full path.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("的结构嵌套过深"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(source.filename().string() + "」"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/merge.pdf"));
    }
    // Without this check the second half would pass while testing nothing, should the table ever
    // hold no such part.
    ASSERT_FALSE(first_source_only.empty());
    fixtures::temp_folder dir;
    // All the collected parts go into sub/b.pdf at once, behind a plain a.pdf. The run must
    // succeed with the two pages of each source, four in total.
    make_sources_with(dir / "in", first_source_only, false);
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), 4);
}

// A part of a type it must not have is left out, and the source merges
// whole: a page tree node, a page, a number, or a container of the wrong
// kind where the part belongs. Each run gives every part of the table the
// same wrong kind of value, in the first source.
TEST(DocumentParts, PartOfTheWrongTypeIsLeftOutAndItsSourceMerges) {
    struct wrong {
        const char* name;
        part_value value;
        std::optional<sheaf::part_type> fits;  // the parts it is no wrong value for
    };
    // The first two are references into the source's own page tree. Both objects are dictionaries,
    // so looking at the kind of object alone would accept them where a dictionary belongs; they
    // are wrong for every part, hence no exception. The last three are each right for one type and
    // are left out for parts of that type.
    const wrong kinds[] = {
        {"the page tree node", [](auto&) { return fixtures::ref(2); }, std::nullopt},
        {"a page", [](auto&) { return fixtures::ref(3); }, std::nullopt},
        {"an integer", [](auto&) { return std::string("7"); }, std::nullopt},
        {"an array", [](auto&) { return std::string("[/A (b) 1]"); }, sheaf::part_type::array},
        {"a dictionary", [](auto&) { return std::string("<< /A 1 >>"); }, sheaf::part_type::dictionary},
        {"a stream", [](auto& pdf) { return fixtures::ref(pdf.add(fixtures::stream("/A 1", "x"))); },
         sheaf::part_type::stream},
    };
    for (auto& kind : kinds) {
        SCOPED_TRACE(std::string("every part as ") + kind.name);
        std::vector<fixtures::document_part> parts;
        // An empty optional is unequal to any value, so the kinds without an exception go into
        // every part of the table.
        for (auto& part : sheaf::document_parts_carried)
            if (kind.fits != part.type) parts.push_back(part_as(part, kind.value));
        fixtures::temp_folder dir;
        make_sources_with(dir / "in", parts, true);
        auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto* name : {"merge.pdf", "merge_bookmark.pdf"}) {
            EXPECT_EQ(fixtures::page_count(dir / "out" / name), 4) << name;
            // The page count alone would not notice a damaged part left in the catalog or trailer,
            // so qpdf checks the whole file too.
            expect_checked_by_qpdf(dir / "out" / name);
        }
    }
}
