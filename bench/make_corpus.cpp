// Writes a deterministic benchmark corpus: the same bytes on every run.
//   make_corpus S|M|L|X|T|O <root> [font folder]
// Sources go under <root>/in in nested folders; <root>/files.txt lists them
// (one path a line, sorted) and <root>/pages.txt holds their total page count.
// Every page shows its source's path and its page number.
//   S: 2,000 files of 1-3 text pages, standard fonts
//   M: 200 files of 20-80 pages, text in embedded TrueType subsets shared by
//      all files (from the font folder: <name>.ttf and <name>.widths, made by
//      font_subsets.py), vector graphics, every third file with an outline
//   L: 30 files of 100-300 pages, each page a large greyscale JPEG
//   X: 10,000 one-page files
//   T: 50 files of 1-2 pages made from one template: the same 30 KB logo on
//      every page and the same embedded font subset in every file (from the
//      font folder, as for M)
//   O: 300 files of 2-12 text pages whose dictionaries are packed in an
//      object stream, with a cross-reference stream, as office suites and
//      PDF libraries write them
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "support/pdf_objects.h"

namespace fs = std::filesystem;
using fixtures::ref;

namespace {

// splitmix64: a fixed, portable sequence from a seed.
struct rng {
    // The whole state of the sequence. Writers share one generator by reference, so each draw
    // moves every later one: adding, dropping or reordering a draw changes the rest of the corpus
    // from that point.
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so a range needs its lower end added: 20 + below(61) is 20 to 80. n must
    // be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// These go into PDF string literals unescaped, so a word must hold no parenthesis or backslash.
// The length of the list is the modulus of the draw in text_line, so adding a word changes the
// text of every shape that draws from it.
const char* const words[] = {"lorem",      "ipsum",        "dolor",
                             "sit",        "amet",         "consectetur",
                             "adipiscing", "elit",         "sed",
                             "do",         "eiusmod",      "tempor",
                             "incididunt", "ut",           "labore",
                             "et",         "dolore",       "magna",
                             "aliqua",     "enim",         "ad",
                             "minim",      "veniam",       "quis",
                             "nostrud",    "exercitation", "ullamco",
                             "laboris",    "nisi",         "aliquip",
                             "ex",         "ea",           "commodo",
                             "consequat",  "duis",         "aute",
                             "irure",      "in",           "reprehenderit",
                             "voluptate",  "velit",        "esse",
                             "cillum",     "fugiat",       "nulla",
                             "pariatur",   "excepteur",    "sint",
                             "occaecat",   "cupidatat",    "non",
                             "proident",   "sunt",         "culpa",
                             "qui",        "officia",      "deserunt",
                             "mollit",     "anim",         "id",
                             "est",        "laborum",      "report",
                             "quarter",    "revenue",      "table",
                             "figure",     "section",      "2024",
                             "3.14",       "17",           "42%",
                             "total",      "margin",       "index"};

// Adds whole words until the line has at least `chars` characters, so it can run over: at 109 of
// 110, a blank and the 13 letters of "reprehenderit" make 123. How many draws a line takes depends
// on the words it gets.
std::string text_line(rng& r, int chars) {
    std::string line;
    while (static_cast<int>(line.size()) < chars) {
        if (!line.empty()) line += ' ';
        line += words[r.below(static_cast<int>(std::size(words)))];
    }
    return line;
}

// Returns zlib-wrapped data, the form /FlateDecode expects. The compression level is fixed because
// it shapes the bytes of the corpus.
std::string deflate(const std::string& data) {
    // In and out: compress2 takes this as the room available, which compressBound makes enough for
    // the worst case, and leaves the real length in it for the resize below.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

// A stream compressed with Flate; `entries` start with a blank.
std::string flate_stream(const std::string& entries, const std::string& data) {
    // `entries` is joined straight onto the filter name, hence the leading blank; an empty string
    // adds nothing.
    return fixtures::stream("/Filter /FlateDecode" + entries, deflate(data));
}

// Page objects and the page tree; returns the page object numbers.
struct page_tree {
    // Object number of the tree's single /Pages node, which each page names as its /Parent.
    int node;
    // Object numbers in page order, indexed from 0. Outline destinations use them too.
    std::vector<int> pages;
};

// Only reserves numbers. Pages, their parent and the outline refer to one another, so the numbers
// must be known before any of these objects is written. Each number reserved here still has to be
// given its object, by add_page for the pages and finish_pages for the node.
page_tree start_pages(fixtures::pdf_objects& pdf, int count) {
    page_tree t{pdf.reserve(), {}};
    for (int i = 0; i < count; ++i) t.pages.push_back(pdf.reserve());
    return t;
}

// Writes a flat tree with every page a direct child of the one node, so /Count is simply the
// number of kids.
void finish_pages(fixtures::pdf_objects& pdf, const page_tree& t) {
    std::string kids;
    for (int p : t.pages) kids += ref(p) + " ";
    pdf.set(t.node, "<< /Type /Pages /Count " + std::to_string(t.pages.size()) + " /Kids [ " + kids + "] >>");
}

// `index` counts from 0, while the callers count pages from 1 and pass p - 1. `resources` is the
// text of a dictionary and is repeated in each page; what the pages share are the fonts and images
// it refers to.
void add_page(fixtures::pdf_objects& pdf, const page_tree& t, int index, const std::string& resources,
              const std::string& content) {
    int c = pdf.reserve();
    pdf.set(c, flate_stream("", content));
    pdf.set(t.pages[index], "<< /Type /Page /Parent " + ref(t.node) + " /MediaBox [0 0 612 792] /Resources " +
                                resources + " /Contents " + ref(c) + " >>");
}

// The result is put between parentheses in a content stream without escaping, so `name` must hold
// no parenthesis or backslash. The paths built in make() have only letters, digits, slashes and
// dots.
std::string label_of(const std::string& name, int page, int pages) {
    return name + " - page " + std::to_string(page) + " of " + std::to_string(pages);
}

// ---- S and X: text in the standard fonts -------------------------------

void write_text_file(const fs::path& file, const std::string& name, int pages, rng& r) {
    fixtures::pdf_objects pdf;
    int root = pdf.reserve();
    auto tree = start_pages(pdf, pages);
    int regular = pdf.reserve(), bold = pdf.reserve();
    pdf.set(regular, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.set(bold, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    std::string resources = "<< /Font << /F1 " + ref(regular) + " /F2 " + ref(bold) + " >> >>";
    for (int p = 1; p <= pages; ++p) {
        std::string c =
            "BT /F2 16 Tf 56 740 Td (" + label_of(name, p, pages) + ") Tj ET\nBT /F1 8 Tf 9.5 TL 56 716 Td\n";
        // The ' operator moves down one leading before it shows its text, so with 9.5 TL the first
        // line sits at 706.5 and the 70th at 716 - 665 = 51, still on the page.
        for (int line = 0; line < 70; ++line) c += "(" + text_line(r, 110) + ") '\n";
        c += "ET\n";
        add_page(pdf, tree, p - 1, resources, c);
    }
    finish_pages(pdf, tree);
    pdf.set(root, "<< /Type /Catalog /Pages " + ref(tree.node) + " >>");
    pdf.save(file);  // root is object 1
}

// ---- O: object streams ---------------------------------------------------

// A PDF of `objects` (object 1 the catalog): the streams written as they
// are, every other object packed in one compressed object stream, and a
// compressed cross-reference stream.
std::string packed_pdf(const std::vector<std::string>& objects) {
    const int count = static_cast<int>(objects.size());
    // The two containers take the numbers after the caller's objects, so none of the caller's
    // references shift.
    const int objstm = count + 1, xref = count + 2;
    std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    // Byte offsets from the start of the file, by object number. An entry stays 0 for a packed
    // object, which is found through `index` instead.
    std::vector<std::uint64_t> offset(xref + 1, 0);
    std::vector<int> index(xref + 1, -1);  // place in the object stream
    std::string header, body;
    int packed = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string& o = objects[i - 1];
        // PDF does not allow a stream inside an object stream, so these are written directly. They
        // are recognised by the keyword on a line of its own, which makes the layout of the stream
        // text passed in matter.
        if (o.find("\nstream\n") != std::string::npos) {
            offset[i] = out.size();
            out += std::to_string(i) + " 0 obj\n" + o + "\nendobj\n";
            continue;
        }
        // The header holds pairs of object number and offset within the body, not within the file.
        // A first object of 33 bytes plus its newline puts the second at 34, and the header starts
        // "1 0 2 34 ".
        header += std::to_string(i) + " " + std::to_string(body.size()) + " ";
        body += o + "\n";
        // The place counts packed objects only, in the order of their header pairs; the
        // cross-reference rows point to it.
        index[i] = packed++;
    }
    offset[objstm] = out.size();
    // /First is where the body starts in the decompressed data. The body follows the header
    // directly, so that is the header's length, and /N must match the number of pairs.
    out += std::to_string(objstm) + " 0 obj\n" +
           flate_stream(" /Type /ObjStm /N " + std::to_string(packed) + " /First " + std::to_string(header.size()),
                        header + body) +
           "\nendobj\n";
    // Taken before the rows are built, because the cross-reference stream lists itself as well.
    offset[xref] = out.size();
    std::string rows;
    // A row is seven bytes, most significant byte first, matching /W [1 4 2] below. An object at
    // offset 300 becomes 1, 0 0 1 44, 0 0. The widths limit offsets to 32 bits and places to 16,
    // so wider fields need both the loop and /W changed.
    auto row = [&](int type, std::uint64_t field2, int field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xff);
        rows += static_cast<char>((field3 >> 8) & 0xff);
        rows += static_cast<char>(field3 & 0xff);
    };
    // Object 0 is the head of the free list, with the generation 65535 that the format prescribes.
    row(0, 0, 0xffff);
    for (int i = 1; i <= xref; ++i) {
        // Type 2 names the object stream and the place in it; type 1 gives a file offset and
        // generation 0. Both containers keep index -1 and so get type 1 rows, without which a
        // reader could not reach the packed objects.
        if (index[i] >= 0)
            row(2, static_cast<std::uint64_t>(objstm), index[i]);
        else
            row(1, offset[i], 0);
    }
    out += std::to_string(xref) + " 0 obj\n" +
           flate_stream(" /Type /XRef /Size " + std::to_string(xref + 1) + " /W [1 4 2] /Root 1 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(offset[xref]) + "\n%%EOF\n";
    return out;
}

// Builds the objects as a plain list for packed_pdf, where the position decides the number: the
// references 2 0 R, 3 0 R and 4 0 R are written out by hand and hold only while the first four
// places keep their order.
void write_packed_text_file(const fs::path& file, const std::string& name, int pages, rng& r) {
    // 1 catalog, 2 page tree, 3 and 4 fonts, then each page and its content.
    std::vector<std::string> objects(4);
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    std::string kids;
    for (int p = 1; p <= pages; ++p) {
        // The number the page will get when pushed. Its content is pushed right after it and so is
        // page + 1: page 1 is object 5 with content 6, page 2 is object 7 with content 8. Nothing
        // may be pushed between the two.
        int page = static_cast<int>(objects.size()) + 1;
        kids += ref(page) + " ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R"
                          " /F2 4 0 R >> >> /Contents " +
                          ref(page + 1) + " >>");
        std::string c =
            "BT /F2 16 Tf 56 740 Td (" + label_of(name, p, pages) + ") Tj ET\nBT /F1 8 Tf 9.5 TL 56 716 Td\n";
        for (int line = 0; line < 40; ++line) c += "(" + text_line(r, 110) + ") '\n";
        objects.push_back(flate_stream("", c + "ET\n"));
    }
    // The place was kept free for this, since the list of kids is complete only after the loop.
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << packed_pdf(objects);
}

// ---- M: embedded fonts, vector graphics, outlines -----------------------

struct font_program {
    // Both the stem of the file name and the font name written into the PDF.
    std::string name;
    std::string bytes;
    // The inside of the /Widths array, as text. embed_font declares codes 32 to 126, so it should
    // hold 95 numbers.
    std::string widths;
};

// The order of the names is the order of the result, and callers rely on it: the template shape
// takes entry 0, and write_typical_file names its fonts /T0 to /T3 by position. All four must be
// present, even for a shape that uses one.
std::vector<font_program> load_fonts(const fs::path& folder) {
    std::vector<font_program> fonts;
    for (const char* name : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif", "DejaVuSansMono"}) {
        std::ifstream ttf(folder / (std::string(name) + ".ttf"), std::ios::binary);
        std::ifstream w(folder / (std::string(name) + ".widths"));
        if (!ttf || !w) throw std::runtime_error(std::string("missing font subset ") + name + " in " + folder.string());
        std::ostringstream b;
        b << ttf.rdbuf();
        std::string widths;
        // Only the first line counts as widths.
        std::getline(w, widths);
        fonts.push_back({name, b.str(), widths});
    }
    return fonts;
}

// Writes the font program, its descriptor and the font dictionary, and returns the dictionary's
// number for use in /Resources. Calling it again with the same font in one document embeds a
// second copy.
int embed_font(fixtures::pdf_objects& pdf, const font_program& f) {
    int file = pdf.reserve(), desc = pdf.reserve(), font = pdf.reserve();
    // /Length1 is the length of the font program before compression, so it comes from the raw
    // bytes.
    pdf.set(file, flate_stream(" /Length1 " + std::to_string(f.bytes.size()), f.bytes));
    // Six capitals and a plus sign mark a subset font in PDF. The descriptor and the font
    // dictionary must carry the same name.
    std::string base = "/SHEAFB+" + f.name;
    pdf.set(desc, "<< /Type /FontDescriptor /FontName " + base +
                      " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236"
                      " /CapHeight 729 /StemV 80 /FontFile2 " +
                      ref(file) + " >>");
    pdf.set(font, "<< /Type /Font /Subtype /TrueType /BaseFont " + base + " /FirstChar 32 /LastChar 126 /Widths [" +
                      f.widths +
                      "] /Encoding /WinAnsiEncoding"
                      " /FontDescriptor " +
                      ref(desc) + " >>");
    return font;
}

// Draws bars, a curve and a dashed circle inside the frame from (72, 40) to (540, 210). The outer
// q and Q keep the colours, line width and dash pattern from reaching whatever the page draws
// next.
std::string chart(rng& r) {
    std::string c = "q 0.5 w 0.3 G 72 40 m 72 210 l 540 210 m 540 40 l 72 40 l S\n";
    char buf[160];
    for (int i = 0; i < 10; ++i) {
        // Heights run from 20 to 169, so the tallest bar ends at 40 + 169 = 209, just under the
        // frame's top. The last bar spans 489 to 519, within its right edge.
        double h = 20 + r.below(150);
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f rg %d 40 30 %.0f re f\n", 0.2 + 0.07 * i, 0.4, 0.8 - 0.06 * i,
                      84 + 45 * i, h);
        c += buf;
    }
    // Starts the path that the four curve segments continue. Each is 117 wide, so from 72 they end
    // at 189, 306, 423 and 540, the right edge of the frame.
    c += "1 0 0 RG 1.5 w 72 " + std::to_string(70 + r.below(60)) + " m";
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, " %d %d %d %d %d %d c", 100 + 117 * i, 50 + r.below(150), 150 + 117 * i,
                      50 + r.below(150), 189 + 117 * i, 50 + r.below(150));
        c += buf;
    }
    // A dashed circle from four Bezier arcs.
    c +=
        " S\n0 0 1 RG [4 2] 0 d 450 130 m 450 158 428 180 400 180 c 372 180 350 158 350 130 c 350 102 372 80 400 80 c 428 80 450 102 "
        "450 130 c S Q\n";
    return c;
}

// One chapter every ten pages, each with two sections, all closed; returns
// the outline root.
int add_chapters(fixtures::pdf_objects& pdf, const page_tree& tree) {
    const int pages = static_cast<int>(tree.pages.size());
    int outlines = pdf.reserve();
    std::vector<int> chapters;
    // All chapters are reserved before any is written, since each one links to the next.
    for (int p = 0; p < pages; p += 10) chapters.push_back(pdf.reserve());
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        int first_page = static_cast<int>(k) * 10;
        int s1 = pdf.reserve(), s2 = pdf.reserve();
        // A short last chapter may lack the pages its sections point to, so the target is held to
        // the last page. With 21 pages the third chapter starts at index 20, and its sections,
        // meant for 21 and 25, both go to 20.
        auto dest = [&](int page) { return " /Dest [" + ref(tree.pages[std::min(page, pages - 1)]) + " /Fit]"; };
        pdf.set(s1, "<< /Title (Section " + std::to_string(k + 1) + ".1) /Parent " + ref(chapters[k]) + " /Next " +
                        ref(s2) + dest(first_page + 1) + " >>");
        pdf.set(s2, "<< /Title (Section " + std::to_string(k + 1) + ".2) /Parent " + ref(chapters[k]) + " /Prev " +
                        ref(s1) + dest(first_page + 5) + " >>");
        std::string links = k > 0 ? " /Prev " + ref(chapters[k - 1]) : "";
        if (k + 1 < chapters.size()) links += " /Next " + ref(chapters[k + 1]);
        // The negative /Count says the item is closed and has two items below it. The root's count
        // below covers the chapters alone, as the sections stay hidden until a chapter is opened.
        pdf.set(chapters[k], "<< /Title (Chapter " + std::to_string(k + 1) + ") /Parent " + ref(outlines) + links +
                                 " /First " + ref(s1) + " /Last " + ref(s2) + " /Count -2" + dest(first_page) + " >>");
    }
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(chapters.front()) + " /Last " + ref(chapters.back()) +
                          " /Count " + std::to_string(chapters.size()) + " >>");
    return outlines;
}

void write_typical_file(const fs::path& file, const std::string& name, int pages, bool with_outline,
                        const std::vector<font_program>& fonts, rng& r) {
    fixtures::pdf_objects pdf;
    int root = pdf.reserve();
    auto tree = start_pages(pdf, pages);
    // Each file embeds three of the four fonts; the same programs recur in every file.
    int skip = r.below(3) + 1;
    std::string font_dict;
    std::vector<std::string> used;
    for (int i = 0; i < 4; ++i) {
        if (i == skip) continue;
        std::string key = "/T" + std::to_string(i);
        font_dict += key + " " + ref(embed_font(pdf, fonts[i])) + " ";
        // Keys of the embedded fonts in order. With skip 1 they are /T0, /T2 and /T3, so the two
        // text blocks take their fonts from here rather than by a fixed name.
        used.push_back(key);
    }
    std::string resources = "<< /Font << " + font_dict + ">> >>";
    for (int p = 1; p <= pages; ++p) {
        std::string c = "BT /T0 15 Tf 56 740 Td (" + label_of(name, p, pages) + ") Tj ET\n";
        c += "BT " + used[1] + " 9.5 Tf 11 TL 56 712 Td\n";
        // The blocks are sized to stay apart: these lines end at 712 - 396 = 316, the six below
        // run from 289 to 234, and the chart's frame starts at 210.
        for (int line = 0; line < 36; ++line) c += "(" + text_line(r, 92) + ") '\n";
        c += "ET\nBT " + used[2] + " 9 Tf 11 TL 56 300 Td\n";
        for (int line = 0; line < 6; ++line) c += "(" + text_line(r, 70) + ") '\n";
        c += "ET\n" + chart(r);
        add_page(pdf, tree, p - 1, resources, c);
    }
    finish_pages(pdf, tree);

    std::string catalog = "<< /Type /Catalog /Pages " + ref(tree.node);
    // add_chapters writes its objects as this text is built, so the catalog can be set only
    // afterwards, when the outline's number is known.
    if (with_outline) catalog += " /Outlines " + ref(add_chapters(pdf, tree)) + " /PageMode /UseOutlines";
    pdf.set(root, catalog + " >>");
    pdf.save(file);  // root is object 1
}

// ---- L: scanned pages --------------------------------------------------

constexpr int scan_width = 1275, scan_height = 1650;  // letter at 150 dpi

// Greyscale pixels as JPEG.
std::string jpeg_gray(std::vector<unsigned char>& px, int width, int height, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the buffer and grows it as needed. It then
    // belongs to this function.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 1;
    // Set before jpeg_set_defaults, which derives its settings from the input colour space.
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[static_cast<std::size_t>(c.next_scanline) * width];
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the rest of the data and settles `mem` and `size`, so both may be read only after
    // it.
    jpeg_finish_compress(&c);
    std::string jpeg(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the output buffer; the bytes have been copied
    // into the string by now.
    std::free(mem);
    return jpeg;
}

// Paper with grain and rows of dark strokes, like a scanned page of print.
std::string make_scan(rng& r) {
    std::vector<unsigned char> px(static_cast<std::size_t>(scan_width) * scan_height);
    for (int y = 0; y < scan_height; ++y) {
        // Of every three bands of 14 rows, two carry ink and one is blank, like lines of print:
        // rows 168 to 195 have ink, 196 to 209 none. The top and bottom margins stay paper.
        bool ink_row = y > 150 && y < scan_height - 150 && (y / 14) % 3 != 2;
        for (int x = 0; x < scan_width; ++x) {
            int v = 228 + r.below(24);
            // About one pixel in five inside the margins turns dark, 30 to 89 against paper of 228
            // to 251. The tests stop at the first that fails, so a pixel takes one, two or three
            // draws, and moving a margin changes the noise after it.
            if (ink_row && x > 150 && x < scan_width - 150 && r.below(5) == 0) v = 30 + r.below(60);
            px[static_cast<std::size_t>(y) * scan_width + x] = static_cast<unsigned char>(v);
        }
    }
    return jpeg_gray(px, scan_width, scan_height, 42);
}

// No two scanned pages have the same bytes, and their lengths spread as those
// of real scans do: each page's picture, one of a few made once, gets JPEG
// comment segments of its own (its label and a filler of up to 128 KB),
// which readers skip.
std::string scanned_page(const std::string& jpeg, const std::string& label, rng& r) {
    // The label, with its path and page number, is what makes pages differ even when picture and
    // filler length are the same. It also keeps the text from being empty, so there is at least
    // one segment.
    std::string text = label + std::string(static_cast<std::size_t>(r.below(1 << 17)), ' ');
    std::string segments;
    for (std::size_t at = 0; at < text.size(); at += 65533) {  // a segment holds at most 65,533 bytes
        std::string piece = text.substr(at, 65533);
        // The length field counts its own two bytes, which is why a piece stops at 65,533: with
        // them it reaches 65,535, the most 16 bits hold. A text of 70,000 bytes gives pieces of
        // 65,533 and 4,467, the second with length 4,469, written as 0x11 0x75.
        std::size_t length = piece.size() + 2;
        segments += "\xff\xfe";
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xff);
        segments += piece;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);  // after the start-of-image marker
}

// `scans` must not be empty, as its size is a divisor. `first_scan` shifts the cycle, so that
// files start on different pictures: with 12 scans, page 1 of file 0 takes scan 1 and page 12
// takes scan 0.
void write_scan_file(const fs::path& file, const std::string& name, int pages, const std::vector<std::string>& scans,
                     int first_scan, rng& r) {
    fixtures::pdf_objects pdf;
    int root = pdf.reserve();
    auto tree = start_pages(pdf, pages);
    int font = pdf.reserve();
    pdf.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    for (int p = 1; p <= pages; ++p) {
        int image = pdf.reserve();
        // A JPEG goes in as it is under /DCTDecode, not through flate_stream, which would compress
        // it again and name its own filter.
        pdf.set(image, fixtures::stream(" /Type /XObject /Subtype /Image /Width " + std::to_string(scan_width) +
                                            " /Height " + std::to_string(scan_height) +
                                            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                        scanned_page(scans[static_cast<std::size_t>(first_scan + p) % scans.size()],
                                                     label_of(name, p, pages), r)));
        std::string resources = "<< /Font << /F1 " + ref(font) + " >> /XObject << /Im0 " + ref(image) + " >> >>";
        // Painting order matters: the scan fills the page, a white box covers part of it, and the
        // label goes on top of the box, where it can be read.
        std::string c = "q 612 0 0 792 0 0 cm /Im0 Do Q\nq 1 g 40 748 380 28 re f Q\nBT /F1 14 Tf 48 757 Td (" +
                        label_of(name, p, pages) + ") Tj ET\n";
        add_page(pdf, tree, p - 1, resources, c);
    }
    finish_pages(pdf, tree);
    pdf.set(root, "<< /Type /Catalog /Pages " + ref(tree.node) + " >>");
    pdf.save(file);  // root is object 1
}

// ---- T: documents from one template ------------------------------------

// A letterhead logo: a dark band with noise, as JPEG.
std::string make_logo(rng& r) {
    // write_template_file repeats this size in the image's /Width and /Height, so the two have to
    // change together.
    constexpr int width = 400, height = 150;
    std::vector<unsigned char> px(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<std::size_t>(y) * width + x] =
                static_cast<unsigned char>((x / 40 + y / 30) % 2 ? 40 + r.below(200) : 200 + r.below(40));
    return jpeg_gray(px, width, height, 85);
}

void write_template_file(const fs::path& file, const std::string& name, int pages, const std::string& logo,
                         const font_program& font, rng& r) {
    // The logo and the font are embedded once per file and shared by its pages; across files they
    // recur as separate, equal copies.
    fixtures::pdf_objects pdf;
    int root = pdf.reserve();
    auto tree = start_pages(pdf, pages);
    int image =
        pdf.add(fixtures::stream(" /Type /XObject /Subtype /Image /Width 400 /Height 150"
                                 " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                 logo));
    std::string resources =
        "<< /Font << /T0 " + ref(embed_font(pdf, font)) + " >> /XObject << /Logo " + ref(image) + " >> >>";
    for (int p = 1; p <= pages; ++p) {
        // 160 by 60 keeps the proportions of the 400 by 150 picture.
        std::string c = "q 160 0 0 60 56 716 cm /Logo Do Q\nBT /T0 14 Tf 56 690 Td (" + label_of(name, p, pages) +
                        ") Tj ET\nBT /T0 10 Tf 12 TL 56 660 Td\n";
        for (int line = 0; line < 40; ++line) c += "(" + text_line(r, 90) + ") '\n";
        add_page(pdf, tree, p - 1, resources, c + "ET\n");
    }
    finish_pages(pdf, tree);
    pdf.set(root, "<< /Type /Catalog /Pages " + ref(tree.node) + " >>");
    pdf.save(file);  // root is object 1
}

// ---- the shapes ----------------------------------------------------------

std::string numbered(const char* prefix, int n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
    return buf;
}

// Returns the total page count, or -1 for an unknown shape, and appends each source's path to
// `files` in the order of making.
int make(const std::string& shape, const fs::path& root, const fs::path& fonts_folder,
         std::vector<std::string>& files) {
    const fs::path in = root / "in";
    // The seed depends on the shape's letter, so each shape has its own sequence and can be made
    // without the others.
    rng r{0x5eaf0000ULL + static_cast<unsigned char>(shape[0])};
    int total = 0;
    // Records the path and returns it for the writer. `rel`, the part below the "in" folder, is
    // also what the pages show, so their text does not depend on where the root is.
    auto add = [&](const std::string& rel) {
        files.push_back((in / rel).string());
        return in / rel;
    };
    if (shape == "S") {
        for (int f = 0; f < 2000; ++f) {
            // Ten folders of ten, with 20 files in each: f = 437 gives a2/b1/s0437.pdf.
            std::string rel =
                numbered("a", f / 200, 1) + "/" + numbered("b", f / 20 % 10, 1) + "/" + numbered("s", f, 4) + ".pdf";
            int pages = 1 + r.below(3);
            write_text_file(add(rel), rel, pages, r);
            total += pages;
        }
    } else if (shape == "X") {
        for (int f = 0; f < 10000; ++f) {
            std::string rel = numbered("x", f / 100, 2) + "/" + numbered("x", f, 5) + ".pdf";
            write_text_file(add(rel), rel, 1, r);
            total += 1;
        }
    } else if (shape == "M") {
        auto fonts = load_fonts(fonts_folder);
        for (int f = 0; f < 200; ++f) {
            // Odd files go one folder deeper, so folders hold both files and a subfolder: 26 is
            // m1/doc026.pdf and 27 is m1/part/doc027.pdf.
            std::string rel = numbered("m", f / 25, 1) + "/" + (f % 2 ? "part/" : "") + numbered("doc", f, 3) + ".pdf";
            int pages = 20 + r.below(61);
            write_typical_file(add(rel), rel, pages, f % 3 == 0, fonts, r);
            total += pages;
        }
    } else if (shape == "L") {
        std::vector<std::string> scans;
        // The pictures are made once, before any file, because drawing and encoding some two
        // million pixels for each of thousands of pages would take far longer.
        for (int i = 0; i < 12; ++i) scans.push_back(make_scan(r));
        for (int f = 0; f < 30; ++f) {
            std::string rel = numbered("box", f / 10, 1) + "/" + numbered("scan", f, 2) + ".pdf";
            int pages = 100 + r.below(201);
            write_scan_file(add(rel), rel, pages, scans, f, r);
            total += pages;
        }
    } else if (shape == "T") {
        std::string logo = make_logo(r);
        auto font = load_fonts(fonts_folder)[0];
        for (int f = 0; f < 50; ++f) {
            std::string rel = numbered("letter", f, 2) + ".pdf";
            int pages = 1 + r.below(2);
            write_template_file(add(rel), rel, pages, logo, font, r);
            total += pages;
        }
    } else if (shape == "O") {
        for (int f = 0; f < 300; ++f) {
            std::string rel = numbered("o", f / 50, 1) + "/" + numbered("form", f, 3) + ".pdf";
            int pages = 2 + r.below(11);
            write_packed_text_file(add(rel), rel, pages, r);
            total += pages;
        }
    } else {
        return -1;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: make_corpus S|M|L|X|T|O <root> [font folder]\n";
        return 2;
    }
    try {
        std::vector<std::string> files;
        // Without a font folder the path is empty, which only M and T look at; they then search
        // the current directory.
        int pages = make(argv[1], argv[2], argc > 3 ? argv[3] : "", files);
        // Checked before the lists are written, so an unknown shape leaves none behind.
        if (pages < 0) {
            std::cerr << "make_corpus: unknown shape " << argv[1] << "\n";
            return 2;
        }
        // Files are made in number order, which differs from path order where a subfolder comes
        // between, as in M.
        std::sort(files.begin(), files.end());
        std::ofstream list(fs::path(argv[2]) / "files.txt");
        for (auto& f : files) list << f << "\n";
        std::ofstream(fs::path(argv[2]) / "pages.txt") << pages << "\n";
    } catch (const std::exception& e) {
        std::cerr << "make_corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
