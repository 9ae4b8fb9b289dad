// Tagged sources stay tagged, each source's text keeps its language, and
// PDF/A sources give a PDF/A merge. Both outputs are read back with QPDF by
// walks of their own: from each page's marked content through the parent
// tree to the one structure root.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/tagged_fixtures.h"

namespace fs = std::filesystem;
using fixtures::tagged_source;

namespace {

// What a reader finds for the marked content of one page.
struct page_seen {
    // Without an integer key the title, role, language and padding keep these defaults, so an
    // untagged page without held annotations equals page_seen{false}.
    bool keyed = false;  // the page has /StructParents
    std::string title;   // /T of the element holding marked content 0
    std::string role;    // its role through the role map
    std::string lang;    // its language: the nearest /Lang above it, else the catalog's
    // Stays -1 when the parent names no class, or when its class has no integer /Padding.
    int padding = -1;    // the padding of its parent's attribute class
    // Counted from the annotations' own keys, so it does not depend on `keyed`.
    int held = 0;        // annotations whose element holds them
    // The defaulted comparison takes in each field, so a field added here becomes part of every
    // expected page in the tests below.
    bool operator==(const page_seen&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints both lists with it
// when a page comparison fails. The values come in the order of the fields.
std::ostream& operator<<(std::ostream& out, const page_seen& p) {
    return out << "{" << p.keyed << " " << p.title << " " << p.role << " " << p.lang << " " << p.padding << " "
               << p.held << "}";
}

// What one walk over a file gathers. Broken links are kept as text instead of failing on the spot,
// so a test compares `problems` with an empty list and shows all of them at once.
struct structure_seen {
    std::vector<page_seen> pages;
    std::vector<std::string> problems;
};

// "-" stands for a missing or non-string value, which keeps it apart from a string that is there
// but empty.
std::string text_of(QPDFObjectHandle value) { return value.isString() ? value.getUTF8Value() : "-"; }

// Follows the role map from the element's /S until a role has no further mapping. Names keep their
// slash, so a value found serves as the next key: with /Heading to /Mid, /Mid to /Sub and /Sub to
// /H2 the answer is /H2. Ten steps at most, so roles mapped onto each other in a circle still end
// the loop.
std::string role_of(QPDFObjectHandle root, QPDFObjectHandle element) {
    std::string role = element.getKey("/S").isName() ? element.getKey("/S").getName() : "?";
    auto map = root.getKey("/RoleMap");
    for (int i = 0; i < 10 && map.isDictionary() && map.getKey(role).isName(); ++i) role = map.getKey(role).getName();
    return role;
}

// Looks the element's /C up in the class map of the root. Only a class given as a name is
// followed; anything else gives -1. check_page passes the parent of the element it found, not the
// element itself.
int padding_of(QPDFObjectHandle root, QPDFObjectHandle element) {
    auto box = root.getKey("/ClassMap").isDictionary() && element.getKey("/C").isName()
                   ? root.getKey("/ClassMap").getKey(element.getKey("/C").getName())
                   : QPDFObjectHandle::newNull();
    return box.isDictionary() && box.getKey("/Padding").isInteger() ? box.getKey("/Padding").getIntValueAsInt() : -1;
}

// Climbs from `element` to the structure root, noting the nearest language.
void climb(QPDF& pdf, QPDFObjectHandle element, page_seen& seen, structure_seen& all) {
    // The root is taken from the catalog, not from the end of the /P chain, so a chain ending in
    // some other root counts as a problem.
    auto root = pdf.getRoot().getKey("/StructTreeRoot");
    seen.lang = "";
    bool found_lang = false;
    // The bound ends a /P chain that runs in a circle. Such a chain leaves the loop and is
    // reported below, like one that breaks off.
    for (int steps = 0; steps < 100; ++steps) {
        // Object and generation number decide whether this is the root itself; a copy with the
        // same contents does not pass.
        if (element.getObjGen() == root.getObjGen()) {
            auto lang = pdf.getRoot().getKey("/Lang");
            // The catalog's language counts only when no element on the way up had one.
            if (!found_lang && lang.isString()) seen.lang = lang.getUTF8Value();
            return;
        }
        // The flag, not an empty `seen.lang`, tells that a language was found: an element with an
        // empty /Lang string hides both its ancestors' language and the catalog's.
        if (!found_lang && element.getKey("/Lang").isString()) {
            seen.lang = text_of(element.getKey("/Lang"));
            found_lang = true;
        }
        // Running out of dictionaries before the root is met means the element hangs loose.
        element = element.getKey("/P");
        if (!element.isDictionary()) break;
    }
    all.problems.push_back("an element does not lead to the structure root: " + seen.title);
}

// Checks one page and its annotations against the parent tree and appends one page_seen. `keys` is
// shared by the whole file, because pages and annotations draw their numbers from the same tree;
// read_structure afterwards takes the largest from it.
void check_page(QPDF& pdf, QPDFNumberTreeObjectHelper& parents, QPDFObjectHandle page, std::set<long long>& keys,
                structure_seen& all) {
    page_seen seen;
    auto key = page.getKey("/StructParents");
    seen.keyed = key.isInteger();
    if (seen.keyed) {
        // insert() reports false when the number was already taken by an earlier page or
        // annotation, which would make two owners share one parent tree entry.
        if (!keys.insert(key.getIntValue()).second) all.problems.push_back("a /StructParents key twice");
        QPDFObjectHandle entry;
        // A page's entry is an array indexed by marked content number, so it needs at least item 0
        // before that is read below.
        if (!parents.findObject(key.getIntValue(), entry) || !entry.isArray() || entry.getArrayNItems() < 1) {
            all.problems.push_back("a page key without its parent tree entry");
        } else {
            auto element = entry.getArrayItem(0);
            // The way back must agree: a key that leads to another page's element would otherwise
            // pass, since that element reaches the root just as well.
            if (element.getKey("/Pg").getObjGen() != page.getObjGen())
                all.problems.push_back("an element on the wrong page");
            seen.title = text_of(element.getKey("/T"));
            auto root = pdf.getRoot().getKey("/StructTreeRoot");
            seen.role = role_of(root, element);
            // The attribute class sits on the parent, hence the /P here while the role is read
            // from the element itself.
            seen.padding = padding_of(root, element.getKey("/P"));
            climb(pdf, element, seen, all);
        }
    }
    // A page without an /Annots array gives an empty list. Annotations are looked at even when the
    // page has no key of its own, so keys left behind on them are noticed.
    for (auto& annot : page.getKey("/Annots").isArray() ? page.getKey("/Annots").getArrayAsVector()
                                                        : std::vector<QPDFObjectHandle>{}) {
        // Annotations use the singular /StructParent, and its tree entry is the element itself
        // instead of an array of elements.
        auto annot_key = annot.getKey("/StructParent");
        // An annotation without a key is simply outside the structure and no problem.
        if (!annot_key.isInteger()) continue;
        if (!keys.insert(annot_key.getIntValue()).second) all.problems.push_back("a /StructParent key twice");
        QPDFObjectHandle element;
        // The element's /K has to be an object reference whose /Obj is this very annotation. The
        // lookup comes first, so `element` is read only after it has been found.
        if (!parents.findObject(annot_key.getIntValue(), element) ||
            element.getKey("/K").getKey("/Obj").getObjGen() != annot.getObjGen())
            all.problems.push_back("an annotation its element does not hold");
        else
            ++seen.held;
    }
    // Added after a problem too, so that the position in `pages` remains the page's position in
    // the file.
    all.pages.push_back(seen);
}

// Checks that the ID tree and the elements agree both ways: each name leads to an element carrying
// that ID, and no element is listed under two names. A file without an /IDTree passes.
void check_ids(QPDFObjectHandle root, structure_seen& all) {
    if (!root.getKey("/IDTree").isDictionary()) return;
    QPDFNameTreeObjectHelper ids(root.getKey("/IDTree"), *root.getOwningQPDF());
    std::set<QPDFObjGen> elements;
    for (auto [id, element] : ids) {
        // An element without /ID reads as "-" and so is reported as well, unless the tree's name
        // is "-".
        if (text_of(element.getKey("/ID")) != id) all.problems.push_back("ID " + id + " names another element");
        elements.insert(element.getObjGen());
    }
    // The set drops repeated elements while the distance counts the entries. Three names over two
    // elements give 2 against 3, so one element has two IDs.
    if (elements.size() != static_cast<size_t>(std::distance(ids.begin(), ids.end())))
        all.problems.push_back("two IDs for one element");
}

// Reads a merged file back. With a structure root, each page goes through check_page and fills
// `keys`, and only then can the next key be judged; the pages come out in document order either
// way.
structure_seen read_structure(const fs::path& file) {
    auto pdf = fixtures::read_pdf(file);
    structure_seen all;
    auto root = pdf->getRoot().getKey("/StructTreeRoot");
    std::set<long long> keys;
    if (root.isDictionary()) {
        if (!pdf->getRoot().getKey("/MarkInfo").getKey("/Marked").isBool()) all.problems.push_back("not /Marked");
        QPDFNumberTreeObjectHelper parents(root.getKey("/ParentTree"), *pdf);
        for (auto page : pdf->getAllPages()) check_page(*pdf, parents, page, keys, all);
        check_ids(root, all);
        auto next = root.getKey("/ParentTreeNextKey");
        // The set is sorted, so its last key is the largest: with keys 0 to 3 the next key must be
        // at least 4. Without any key there is nothing to compare with.
        if (!keys.empty() && (!next.isInteger() || next.getIntValue() <= *keys.rbegin()))
            all.problems.push_back("/ParentTreeNextKey is not past every key");
    } else {
        // With no root a key leads nowhere. Recording its mere presence makes a key left on an
        // untagged page show up as keyed where a test expects false.
        for (auto page : pdf->getAllPages()) all.pages.push_back({page.hasKey("/StructParents")});
    }
    return all;
}

// Sources in a folder each, so that the walk order is theirs.
fs::path merge_sources(const fixtures::temp_folder& dir, const std::vector<tagged_source>& sources) {
    fs::path folder = dir / "in";
    for (const auto& source : sources) {
        // Labels A, B and C become in/A.pdf, in/sub/B.pdf and in/sub/sub/C.pdf. The label is thus
        // both file name and page text.
        fixtures::make_tagged_pdf(folder / (source.label + ".pdf"), source);
        folder /= "sub";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    // Thrown because GoogleTest's fatal assertions work only in functions returning void. The
    // exception fails the calling test before it opens outputs that may not be there.
    if (r.status != 0) throw std::runtime_error("sheaf failed: " + r.err);
    return dir / "out";
}

// "(none)" keeps a catalog without a string /Lang apart from one whose language is empty.
std::string catalog_lang(const fs::path& file) {
    auto lang = fixtures::read_pdf(file)->getRoot().getKey("/Lang");
    return lang.isString() ? lang.getUTF8Value() : "(none)";
}

}  // namespace

// Two tagged sources stand around an untagged one with stray keys. The middle page has to come out
// as {false}, so those keys may neither survive nor meet the entries of A or C.
TEST(Structure, EveryPageReachesItsElementsThroughTheOneRoot) {
    fixtures::temp_folder dir;
    auto out =
        merge_sources(dir, {{.label = "A", .pages = 2, .lang = "en-US", .field = true},
                            {.label = "B", .tagged = false, .stray_keys = true, .lang = "en-US"},
                            {.label = "C", .pages = 2, .lang = "de-DE", .heading = "P", .padding = 5, .field = true}});
    // C's /Heading and /Box mean something else than A's: its elements keep their own meaning.
    // The link and the field on each first page are held by their elements.
    std::vector<page_seen> expected = {{true, "A p1", "/H1", "en-US", 2, 2},
                                       {true, "A p2", "/H1", "en-US", 2},
                                       {false},
                                       {true, "C p1", "/P", "de-DE", 5, 2},
                                       {true, "C p2", "/P", "de-DE", 5}};
    // Both outputs have to meet the same expectations.
    for (const char* name : {"merge.pdf", "merge_bookmark.pdf"}) {
        SCOPED_TRACE(name);
        auto seen = read_structure(out / name);
        EXPECT_EQ(seen.problems, std::vector<std::string>{});
        EXPECT_EQ(seen.pages, expected);
        // The untagged source's language is the document's; the tagged ones say their own.
        EXPECT_EQ(catalog_lang(out / name), "en-US");
        // Both sources' document elements are "main": one keeps it, the other is renamed.
        auto pdf = fixtures::read_pdf(out / name);
        auto root = pdf->getRoot().getKey("/StructTreeRoot");
        // /Names lists each ID followed by its element, so two renamed-apart IDs make 4 items.
        EXPECT_EQ(root.getKey("/IDTree").getKey("/Names").getArrayNItems(), 4);
    }
}

// Both sources have a loop in their structure tree. If one came through in the /P chain of an
// element read here, climb would run into its bound and report it. One annotation is held per page
// because these sources have a link but no field, and no language is given anywhere.
TEST(Structure, ALoopedTreeMergesOnce) {
    fixtures::temp_folder dir;
    auto out = merge_sources(dir, {{.label = "A", .looped = true}, {.label = "B", .looped = true}});
    auto seen = read_structure(out / "merge.pdf");
    EXPECT_EQ(seen.problems, std::vector<std::string>{});
    std::vector<page_seen> expected = {{true, "A p1", "/H1", "", 2, 1}, {true, "B p1", "/H1", "", 2, 1}};
    EXPECT_EQ(seen.pages, expected);
}

// Readers take parent-tree keys as 32-bit integers. A source whose keys
// would not fit after those before it merges untagged; the others keep their
// tree, and no key nor /ParentTreeNextKey goes past 2^31 - 1.
TEST(Structure, KeysThatDoNotFit32BitsLeaveTheirSourceUntagged) {
    // 2147483000 is 647 below 2^31 - 1, so it fits alone but not once a second such range is put
    // after it. 9223372036854775000 is 807 below the largest signed 64-bit number, so adding an
    // offset to it can overflow even in 64 bits.
    const long long near_2_31 = 2147483000, near_2_40 = 1LL << 40, near_2_63 = 9223372036854775000;
    // Two of these add up to 2^63, one more than a signed 64-bit number holds. The row using it
    // expects all three sources to stay tagged, so a huge next key alone must not cost a source
    // its tree.
    const std::string next_2_62 = "4611686018427387904";
    struct row {
        std::string name;
        std::vector<tagged_source> sources;
        std::vector<bool> keyed;  // per page
    };
    // Each source here has a single page, so `keyed` has one entry per source. The first row also
    // shows that a source left out does not take the ones after it along.
    std::vector<row> rows = {
        {"keys near 2^40", {{.label = "A"}, {.label = "B", .first_key = near_2_40}, {.label = "C"}}, {true, false, true}},
        {"keys near 2^63", {{.label = "A"}, {.label = "B", .first_key = near_2_63}}, {true, false}},
        {"next key 2^62 thrice",
         {{.label = "A", .next_key = next_2_62}, {.label = "B", .next_key = next_2_62}, {.label = "C", .next_key = next_2_62}},
         {true, true, true}},
        {"the second past 2^31 only after the first", {{.label = "A", .first_key = near_2_31}, {.label = "B", .first_key = near_2_31}},
         {true, false}},
        {"negative keys", {{.label = "A", .first_key = -10}, {.label = "B"}}, {false, true}},
        {"the only tree left out", {{.label = "A", .first_key = near_2_63}}, {false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fixtures::temp_folder dir;
        auto out = merge_sources(dir, r.sources);
        for (const char* name : {"merge.pdf", "merge_bookmark.pdf"}) {
            SCOPED_TRACE(name);
            auto seen = read_structure(out / name);
            EXPECT_EQ(seen.problems, std::vector<std::string>{});
            std::vector<bool> keyed;
            for (auto& page : seen.pages) keyed.push_back(page.keyed);
            EXPECT_EQ(keyed, r.keyed);
            auto pdf = fixtures::read_pdf(out / name);
            auto root = pdf->getRoot().getKey("/StructTreeRoot");
            // The root must exist exactly when some page is keyed. In the last row no tree is
            // left, and then neither an empty root nor /MarkInfo may remain.
            EXPECT_EQ(root.isDictionary(), std::count(keyed.begin(), keyed.end(), true) > 0);
            EXPECT_EQ(pdf->getRoot().hasKey("/MarkInfo"), root.isDictionary());
            if (!root.isDictionary()) continue;
            // The next key may equal 2^31 - 1, while the keys checked below must stay under it,
            // since the next key lies past them all.
            EXPECT_LE(root.getKey("/ParentTreeNextKey").getIntValue(), 2147483647LL);
            for (QPDFObjectHandle page : pdf->getAllPages()) {
                // Keys sit on pages and on annotations alike, so both kinds of holder are gathered
                // and checked for both spellings.
                std::vector<QPDFObjectHandle> holders{page};
                if (page.getKey("/Annots").isArray()) {
                    auto annots = page.getKey("/Annots").getArrayAsVector();
                    holders.insert(holders.end(), annots.begin(), annots.end());
                }
                for (auto& holder : holders)
                    for (const char* key : {"/StructParents", "/StructParent"})
                        if (holder.getKey(key).isInteger()) EXPECT_LT(holder.getKey(key).getIntValue(), 2147483647LL);
            }
        }
    }
}

// A rename changes what every role mapped onto the renamed one means: B's
// /Heading maps onto /Mid like A's, but B's /Mid means something else.
TEST(Structure, RoleRenamesFollowTheRolesMappedOntoThem) {
    // All three sources use the same chain of names and differ only in where /Sub ends. With three
    // of them, the names made for B must not be met again by those for C.
    fixtures::temp_folder dir;
    auto out = merge_sources(dir, {{.label = "A", .heading = "Mid", .more_roles = "/Mid /Sub /Sub /H2"},
                                   {.label = "B", .heading = "Mid", .more_roles = "/Mid /Sub /Sub /P"},
                                   {.label = "C", .heading = "Mid", .more_roles = "/Mid /Sub /Sub /H3"}});
    auto seen = read_structure(out / "merge.pdf");
    EXPECT_EQ(seen.problems, std::vector<std::string>{});
    std::vector<std::string> roles;
    for (auto& page : seen.pages) roles.push_back(page.role);
    // Only the standard role at the end of each chain is compared; which new names the merge picks
    // is left open.
    EXPECT_EQ(roles, (std::vector<std::string>{"/H2", "/P", "/H3"}));
}

TEST(Structure, LanguageOfEachSourcesText) {
    struct row {
        std::vector<std::pair<std::string, bool>> sources;  // language, tagged
        std::string catalog;
        std::vector<std::string> page_langs;  // "" where the page is not tagged
    };
    // The rows pin when the catalog gets a language: the untagged sources decide it if there are
    // any, otherwise the tagged ones, and in both cases only by agreeing. Where they differ the
    // catalog has none, and tagged pages still read their own.
    std::vector<row> rows = {
        {{{"en", true}, {"en", true}}, "en", {"en", "en"}},
        {{{"de", true}, {"fr", true}}, "(none)", {"de", "fr"}},
        {{{"de", true}, {"en", false}, {"en", false}}, "en", {"de", "", ""}},
        // A tagged source of unknown language does not take the untagged sources' one.
        {{{"", true}, {"en", false}}, "en", {"", ""}},
        {{{"de", false}, {"fr", false}}, "(none)", {"", ""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.catalog + " " + std::to_string(r.sources.size()));
        fixtures::temp_folder dir;
        std::vector<tagged_source> sources;
        // The label uses the size before the new source is added, so the sources are S0, S1 and so
        // on, each with its own file name.
        for (const auto& [lang, tagged] : r.sources)
            sources.push_back({.label = "S" + std::to_string(sources.size()), .tagged = tagged, .lang = lang});
        auto out = merge_sources(dir, sources);
        EXPECT_EQ(catalog_lang(out / "merge.pdf"), r.catalog);
        std::vector<std::string> langs;
        for (auto& page : read_structure(out / "merge.pdf").pages) langs.push_back(page.lang);
        EXPECT_EQ(langs, r.page_langs);
    }
}

namespace {

// Returns the metadata packet as text, or "" without a metadata stream. getStreamData undoes the
// stream's filters, so the text can be searched even if it is stored compressed.
std::string metadata_text(QPDF& pdf) {
    auto metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return "";
    auto data = metadata.getStreamData();
    // The buffer has no closing zero byte, so the length has to be passed along.
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// An ICC profile's 128-byte header and a little more, with the byte at
// `changed` altered (none when negative).
std::string profile_changed_at(int changed) {
    // All bytes are alike, so two profiles differ at `changed` and nowhere else. The index must
    // stay below 160.
    std::string profile(160, 'p');
    if (changed >= 0) profile[static_cast<std::size_t>(changed)] = 'q';
    return profile;
}

}  // namespace

TEST(Structure, PdfaOnlyWhenEverySourceDeclaresTheSame) {
    struct row {
        std::vector<std::pair<std::string, std::string>> sources;  // declaration, profile
        bool declared;
    };
    // An empty declaration makes a source that declares nothing, and one of those is enough to
    // drop the merge's declaration. The long profiles are 17 MiB each and equal, so only their
    // length can be the reason for the expected false.
    std::vector<row> rows = {
        {{{"2B", "sRGB"}, {"2B", "sRGB"}, {"2B", "sRGB"}}, true},
        {{{"2B", "sRGB"}, {"2B", "sRGB"}, {"", "sRGB"}}, false},
        {{{"2B", "sRGB"}, {"1B", "sRGB"}}, false},
        {{{"2B", "sRGB"}, {"2B", "another profile"}}, false},
        // Profiles too long to read are not taken for the same.
        {{{"2B", std::string(17 << 20, 'p')}, {"2B", std::string(17 << 20, 'p')}}, false},
    };
    // When a profile was written (its header's date and time, its ID) does not
    // tell two profiles apart; any other byte does.
    for (int at : {24, 35, 84, 99}) rows.push_back({{{"2B", profile_changed_at(-1)}, {"2B", profile_changed_at(at)}}, true});
    // These offsets lie right outside the ignored ranges: 23 and 36 around 24 to 35, 83 and 100
    // around 84 to 99. 0 and 159 are the first and last byte of the profile.
    for (int at : {0, 23, 36, 83, 100, 159})
        rows.push_back({{{"2B", profile_changed_at(-1)}, {"2B", profile_changed_at(at)}}, false});
    for (const auto& r : rows) {
        // Only four characters of the profile go into the trace, as some rows hold 17 MiB.
        SCOPED_TRACE(std::to_string(r.sources.size()) + " sources, last profile " + r.sources.back().second.substr(0, 4) +
                     (r.declared ? " declared" : " not declared"));
        fixtures::temp_folder dir;
        std::vector<tagged_source> sources;
        for (const auto& [pdfa, profile] : r.sources)
            sources.push_back({.label = "S" + std::to_string(sources.size()), .pdfa = pdfa, .profile = profile});
        auto out = merge_sources(dir, sources);
        for (const char* name : {"merge.pdf", "merge_bookmark.pdf"}) {
            SCOPED_TRACE(name);
            auto pdf = fixtures::read_pdf(out / name);
            std::string xmp = metadata_text(*pdf);
            EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">S0</rdf:li>"), std::string::npos);  // the first's
            // The part is looked for as an attribute and the conformance as an element. Both must
            // be gone when the sources disagree, so that half a declaration does not pass.
            EXPECT_EQ(xmp.find("pdfaid:part=\"2\"") != std::string::npos, r.declared);
            EXPECT_EQ(xmp.find("pdfaid:conformance>") != std::string::npos, r.declared);
            auto intents = pdf->getRoot().getKey("/OutputIntents");
            ASSERT_TRUE(intents.isArray());
            // One intent is expected in each row, also where the sources' profiles differ.
            EXPECT_EQ(intents.getArrayNItems(), 1);
            // This compares strings, which orders versions rightly while both numbers have one
            // digit.
            if (r.declared) EXPECT_GE(pdf->getPDFVersion(), "1.7");
            EXPECT_EQ(read_structure(out / name).problems, std::vector<std::string>{});
        }
    }
}

TEST(Structure, SeparateLibreOfficeExportsStayPdfa) {
    // Two PDF/A-2b exports, a second apart: their sRGB profiles differ in the
    // header's date and time. LibreOffice writes header 1.6, below what PDF/A-2 needs.
    fixtures::temp_folder dir;
    // copy_file does not create folders, so both levels are made first.
    fs::create_directories(dir / "in/sub");
    fs::copy_file(fs::path(FIXTURES_DIR) / "pdfa/export1.pdf", dir / "in/export1.pdf");
    fs::copy_file(fs::path(FIXTURES_DIR) / "pdfa/export2.pdf", dir / "in/sub/export2.pdf");
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    // Fatal, because without a successful run the commands below would have no files to read.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"merge.pdf", "merge_bookmark.pdf"}) {
        SCOPED_TRACE(name);
        // Single quotes keep the shell from splitting the path at spaces; the path itself must not
        // contain one.
        std::string file = "'" + (dir / "out" / name).string() + "'";
        std::string xmp = fixtures::command_output("pdfinfo -meta " + file);
        EXPECT_NE(xmp.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
        // The header's first eight bytes are compared as written in the file, apart from what a
        // PDF library would report after weighing the catalog's /Version.
        EXPECT_EQ(fixtures::read_file(dir / "out" / name).substr(0, 8), "%PDF-1.7");
        std::string catalog = fixtures::command_output("qpdf --json --json-key=qpdf " + file);
        EXPECT_NE(catalog.find("\"/Version\": \"/1.7\""), std::string::npos) << "the catalog's /Version follows the header";
        EXPECT_EQ(catalog.find("\"/Version\": \"/1.6\""), std::string::npos);
        // The final "-" makes pdftotext write to standard output instead of a file beside the PDF.
        std::string text = fixtures::command_output("pdftotext -q " + file + " -");
        EXPECT_NE(text.find("PDF/A export one"), std::string::npos) << text;
        EXPECT_NE(text.find("PDF/A export two"), std::string::npos) << text;
    }
}
