// What the sources have in common is stored once in merge.pdf: a logo image,
// a font, a form XObject that shows the logo. Nothing else changes: every
// page looks as in its source, pages, links and layers stay each source's
// own, and streams that differ in their dictionary or in a single byte stay
// apart.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "merge/sharing/shared_objects.h"
#include "support/fixtures.h"
#include "support/mupdf_view.h"
#include "support/pdf_objects.h"

namespace fs = std::filesystem;
using fixtures::ref;

namespace {

// 16 x 16 RGB pixels, stored unfiltered: the raw bytes are the pixels.
std::string logo_pixels() {
    std::string px;
    for (int i = 0; i < 16 * 16; ++i) {
        px += static_cast<char>(i * 7 % 256);
        px += static_cast<char>(255 - i % 256);
        px += static_cast<char>(i * 13 % 256);
    }
    return px;
}

// One page: a form XObject that draws the logo image, a line of text in a
// Type 3 font, and a link.
struct logo_source {
    std::string image_entries;  // more entries of the image's dictionary, each after a blank
    std::string image_bytes = logo_pixels();
    std::string mask_bytes;   // an /SMask of these 256 bytes when not empty
    bool in_layer = false;    // the image belongs to an optional content group "Notes"
    bool form_cycle = false;  // the form XObject lists itself among its resources
    bool resources_apart = false;  // the page's /Resources is an object of its own
    // What the resources are named: the form and the font in the page's, the
    // image in the form's.
    std::string form_name = "Fm", font_name = "F1", image_name = "Logo";
    // A text field whose look (/AP) is a box, and whose text is set in a
    // Type 3 font of its own that only the form's resources (/AcroForm /DR)
    // name when `field_font`.
    bool field = false;
    bool field_font = false;
};

void make_logo_pdf(const fs::path& file, const logo_source& s) {
    fixtures::pdf_objects pdf;
    int catalog = pdf.reserve(), pages = pdf.reserve(), page = pdf.reserve();
    int form = pdf.reserve(), image = pdf.reserve(), font = pdf.reserve(), glyph = pdf.reserve();
    std::string image_entries = s.image_entries;
    std::string layers;
    if (!s.mask_bytes.empty()) {
        int mask = pdf.add(fixtures::stream(
            " /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8",
            s.mask_bytes));
        image_entries += " /SMask " + ref(mask);
    }
    if (s.in_layer) {
        int layer = pdf.add("<< /Type /OCG /Name (Notes) >>");
        image_entries += " /OC " + ref(layer);
        layers = " /OCProperties << /OCGs [" + ref(layer) + "] /D << /ON [" + ref(layer) + "] >> >>";
    }
    std::string form_entries, field_annots;
    if (s.field) {
        int field_glyph = pdf.add(fixtures::stream("", "500 0 0 0 400 600 d1 0 0 400 300 re f"));
        int field_font = pdf.add(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 600] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /x " +
            ref(field_glyph) + " >> /Encoding << /Type /Encoding /Differences [120 /x] >> /FirstChar 120 /LastChar 120"
            " /Widths [500] /Resources << >> >>");
        int look = pdf.add(fixtures::stream(" /Type /XObject /Subtype /Form /BBox [0 0 80 30] /Resources << >>",
                                            "0 0 1 rg 0 0 80 30 re f"));
        int widget = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (xx) /Rect [100 20 180 50] /P " +
                             ref(page) + " /DA (/FF 20 Tf 0 g) /AP << /N " + ref(look) + " >> >>");
        std::string fonts = s.field_font ? "/Font << /FF " + ref(field_font) + " >>" : "";
        form_entries =
            " /AcroForm << /Fields [" + ref(widget) + "] /DR << " + fonts + " >> /DA (/FF 0 Tf 0 g) >>";
        field_annots = " " + ref(widget);
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + layers + form_entries + " >>");
    pdf.set(pages, "<< /Type /Pages /Count 1 /Kids [" + ref(page) + "] >>");
    int content = pdf.add(fixtures::stream("", "q 1 0 0 1 20 20 cm /" + s.form_name + " Do Q BT /" + s.font_name +
                                                   " 40 Tf 20 150 Td (aba) Tj ET"));
    std::string resources =
        "<< /XObject << /" + s.form_name + " " + ref(form) + " >> /Font << /" + s.font_name + " " + ref(font) + " >> >>";
    if (s.resources_apart) resources = ref(pdf.add(resources));
    pdf.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Resources " + resources +
                      " /Contents " + ref(content) +
                      " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0]"
                      " /A << /S /URI /URI (https://example.com/) >> >>" +
                      field_annots + "] >>");
    std::string self = s.form_cycle ? " /Self " + ref(form) : "";
    pdf.set(form,
            fixtures::stream(" /Type /XObject /Subtype /Form /BBox [0 0 160 100] /Resources << /XObject << /" +
                                 s.image_name + " " + ref(image) + self + " >> >>",
                             "q 160 0 0 100 0 0 cm /" + s.image_name + " Do Q"));
    pdf.set(image, fixtures::stream(" /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB"
                                    " /BitsPerComponent 8" +
                                        image_entries,
                                    s.image_bytes));
    pdf.set(font,
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0]"
            " /CharProcs << /a " +
                ref(glyph) + " /b " + ref(glyph) +
                " >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98"
                " /Widths [600 600] /Resources << >> >>");
    pdf.set(glyph, fixtures::stream("", "600 0 0 0 500 700 d1 0 0 500 700 re f"));
    pdf.save(file);
}

// How many objects of merge.pdf are of each kind: "image", "form", "font",
// "glyph" (a Type 3 glyph), "page", "content" (a page's content stream),
// "link", "field", "layer".
std::map<std::string, int> kinds_in(const fs::path& file) {
    auto pdf = fixtures::read_pdf(file);
    std::map<std::string, int> kinds;
    std::set<QPDFObjGen> contents;
    for (auto& object : pdf->getAllObjects()) {
        auto dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        auto type = dict.getKey("/Type"), subtype = dict.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) ++kinds["image"];
        if (subtype.isNameAndEquals("/Form")) ++kinds["form"];
        if (type.isNameAndEquals("/Font")) ++kinds["font"];
        if (object.isStream() && !type.isName() && !subtype.isName()) {
            auto bytes = object.getStreamData();
            std::string data(reinterpret_cast<char*>(bytes->getBuffer()), bytes->getSize());
            if (data.find(" d1 ") != std::string::npos) ++kinds["glyph"];
        }
        if (type.isNameAndEquals("/Page")) {
            ++kinds["page"];
            contents.insert(dict.getKey("/Contents").getObjGen());
            auto annots = dict.getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                auto subtype = annots.getArrayItem(i).getKey("/Subtype");
                if (subtype.isNameAndEquals("/Link")) ++kinds["link"];
                if (subtype.isNameAndEquals("/Widget")) ++kinds["field"];
            }
        }
        if (type.isNameAndEquals("/OCG")) ++kinds["layer"];
    }
    kinds["content"] = static_cast<int>(contents.size());
    return kinds;
}

// Merges `sources` in this order (each one folder deeper than the one
// before); checks that every page looks as in its source.
fs::path merge_in_order(const fixtures::temp_folder& dir, const std::vector<logo_source>& sources) {
    std::vector<fs::path> files;
    fs::path folder = dir / "in";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        files.push_back(folder / ("s" + std::to_string(i) + ".pdf"));
        make_logo_pdf(files.back(), sources[i]);
        folder /= "deeper";
    }
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path merged = dir / "out/merge.pdf";
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_TRUE(fixtures::page_look(files[i], 1) == fixtures::page_look(merged, static_cast<int>(i) + 1));
    }
    return merged;
}

TEST(SharedObjects, WhatTheSourcesShareIsStoredOnce) {
    fixtures::temp_folder dir;
    fs::path merged = merge_in_order(dir, std::vector<logo_source>(4));
    std::map<std::string, int> expected{{"image", 1}, {"form", 1},    {"font", 1},   {"glyph", 1},
                                        {"page", 4},  {"content", 1}, {"link", 4}};
    EXPECT_EQ(kinds_in(merged), expected);
    // The bookmarked copy is merge.pdf and an update after it.
    std::string base = fixtures::read_file(merged);
    EXPECT_EQ(fixtures::read_file(dir / "out/merge_bookmark.pdf").substr(0, base.size()), base);
}

TEST(SharedObjects, StreamsThatDifferInAnyWayStayApart) {
    std::string one_byte_off = logo_pixels();
    one_byte_off[100] ^= 1;
    struct row {
        const char* name;
        logo_source other;
        int images;  // image streams in merge.pdf, soft masks included
        int forms;
    };
    const row rows[] = {
        {"one byte of the pixels", {.image_bytes = one_byte_off}, 2, 2},
        {"a /Decode array", {.image_entries = " /Decode [1 0 1 0 1 0]"}, 2, 2},
        // The first and last source share their image and its mask.
        {"the bytes of the soft mask", {.mask_bytes = std::string(256, '\x80')}, 4, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixtures::temp_folder dir;
        logo_source first;
        if (!r.other.mask_bytes.empty()) first.mask_bytes = std::string(256, '\x40');
        fs::path merged = merge_in_order(dir, {first, r.other, first});
        auto kinds = kinds_in(merged);
        EXPECT_EQ(kinds["image"], r.images);
        EXPECT_EQ(kinds["form"], r.forms);
        EXPECT_EQ(kinds["font"], 1);  // what is the same is still shared
    }
}

// Streams with the same dictionary are read only once a second one turns
// up, and compared with the first of them as they are read: an equal one
// that is not the first is still found.
TEST(SharedObjects, AStreamEqualToALaterOneWithTheSameDictionaryIsShared) {
    std::string one_byte_off = logo_pixels();
    one_byte_off[100] ^= 1;
    fixtures::temp_folder dir;
    fs::path merged = merge_in_order(dir, {{.image_bytes = one_byte_off}, {}, {}, {.image_bytes = one_byte_off}});
    auto kinds = kinds_in(merged);
    EXPECT_EQ(kinds["image"], 2);
    EXPECT_EQ(kinds["form"], 2);
}

TEST(SharedObjects, PagesWithEqualResourceDictionariesShareOne) {
    fixtures::temp_folder dir;
    logo_source apart{.resources_apart = true};
    fs::path merged = merge_in_order(dir, {apart, apart, apart});
    auto pdf = fixtures::read_pdf(merged);
    std::set<QPDFObjGen> resources;
    for (QPDFObjectHandle page : pdf->getAllPages()) resources.insert(page.getKey("/Resources").getObjGen());
    EXPECT_EQ(resources.size(), 1U);
    EXPECT_EQ(kinds_in(merged)["image"], 1);
}

TEST(SharedObjects, LayersStayEachSourcesOwnAndWhatShowsInThemApart) {
    fixtures::temp_folder dir;
    fs::path merged = merge_in_order(dir, {{.in_layer = true}, {.in_layer = true}});
    auto kinds = kinds_in(merged);
    EXPECT_EQ(kinds["layer"], 2);
    EXPECT_EQ(kinds["image"], 2);
    EXPECT_EQ(kinds["font"], 1);
}

TEST(SharedObjects, ObjectsInACycleAreLeftAsTheyAre) {
    fixtures::temp_folder dir;
    fs::path merged = merge_in_order(dir, {{.form_cycle = true}, {.form_cycle = true}, {.form_cycle = true}});
    auto kinds = kinds_in(merged);
    EXPECT_EQ(kinds["form"], 3);
    EXPECT_EQ(kinds["image"], 1);  // below the cycle, still shared
}

// Names in a resource dictionary are the content's own: one that is also a
// key with a meaning elsewhere (/F of a file spec, /P of a parent, /OC of a
// layer) names an image, a form or a font like any other.
TEST(SharedObjects, ResourcesNamedLikeKeysThatKeepIdentityAreShared) {
    for (const char* name : {"F", "A", "P", "OC", "Ref", "UF", "Parent", "Annots", "Dest", "FS", "EF", "Properties"}) {
        SCOPED_TRACE(name);
        fixtures::temp_folder dir;
        logo_source named{.form_name = name, .font_name = name, .image_name = name};
        fs::path merged = merge_in_order(dir, {named, named, named});
        std::map<std::string, int> expected{{"image", 1}, {"form", 1},    {"font", 1},   {"glyph", 1},
                                            {"page", 3},  {"content", 1}, {"link", 3}};
        EXPECT_EQ(kinds_in(merged), expected);
    }
}

// A form field's look and the font its text is set in are reached only from
// the field (its /AP) and the form's resources (/DR): stored once like the
// rest, while every field stays its own source's.
TEST(SharedObjects, WhatFormFieldsDrawWithIsStoredOnceAndTheFieldsStayApart) {
    struct row {
        const char* name;
        logo_source source;
        int forms;  // -1: not counted
        int fonts, glyphs;
    };
    const row rows[] = {
        {"the look", {.field = true}, 2, 1, 1},
        // QPDF renames the fonts of sources whose form resources name theirs
        // alike, and rewrites their looks to match: those are not shared.
        {"the font of the form's resources", {.field = true, .field_font = true}, -1, 2, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixtures::temp_folder dir;
        fs::path merged = merge_in_order(dir, {r.source, r.source, r.source});
        auto kinds = kinds_in(merged);
        if (r.forms >= 0) EXPECT_EQ(kinds["form"], r.forms);
        EXPECT_EQ(kinds["font"], r.fonts);
        EXPECT_EQ(kinds["glyph"], r.glyphs);
        EXPECT_EQ(kinds["content"], 1);
        EXPECT_EQ(kinds["field"], 3);
        EXPECT_EQ(fixtures::form_field_count(merged), 3);
    }
}

// The walk's tables by object: numbers of any size, and the generations and
// numbers a vector cannot hold, each keep their own entry.
TEST(SharedObjects, TablesByObjectKeepEveryObjectApart) {
    sheaf::by_object<int> table;
    using og = QPDFObjGen;
    const std::vector<std::pair<og, int>> entries{{og(1, 0), 1},  {og(1, 3), 2}, {og(5000, 0), 3}, {og(2, 0), 4},
                                                  {og(-1, 0), 5}, {og(0, 0), 6}, {og(5000, 1), 7}};
    for (auto& [id, value] : entries) EXPECT_EQ(table.insert(id, value), value);
    EXPECT_EQ(table.insert(og(1, 0), 99), 1) << "a second insert keeps the first value";
    for (auto& [id, value] : entries) {
        ASSERT_TRUE(table.contains(id)) << id.unparse(' ');
        EXPECT_EQ(*table.find(id), value) << id.unparse(' ');
    }
    for (og absent : {og(3, 0), og(2, 1), og(-1, 1), og(6000, 0)})
        EXPECT_FALSE(table.contains(absent)) << absent.unparse(' ');
}

}  // namespace
