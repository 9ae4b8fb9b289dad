// Hostile sources: whatever a file holds, a run ends in both outputs or in one
// clear line, with bounded CPU time and memory. Each source is merged beside
// one good file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using fixtures::names_in;

namespace {

// ---- Files written byte by byte ----

std::string ref(long long id) { return std::to_string(id) + " 0 R"; }

// A PDF of the given numbered objects with a correct cross-reference table
// and the trailer entries `trailer` (the /Size and /Root 1 0 R are added).
std::string pdf_of(const std::map<long long, std::string>& objects, const std::string& trailer = "") {
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::map<long long, std::size_t> offsets;
    for (auto& [id, body] : objects) {
        offsets[id] = out.size();
        out += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n";
    char line[32];
    for (auto& [id, offset] : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += std::to_string(id) + " 1\n" + line;
    }
    long long size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

const std::string content = "BT /F1 24 Tf 72 720 Td (hostile) Tj ET";

std::string stream(const std::string& data, const std::string& length) {
    return "<< /Length " + length + " >>\nstream\n" + data + "\nendstream";
}

// A catalog (1), a page tree (2) with one page (3) and its content (4),
// and whatever the case adds: `page_extra` inside the page, `catalog_extra`
// inside the catalog, more objects from 5 on.
std::map<long long, std::string> one_page(const std::string& page_extra = "", const std::string& catalog_extra = "") {
    return {{1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra + " >>"},
            {4, stream(content, std::to_string(content.size()))}};
}

std::string good_pdf(int pages) {
    fixtures::temp_folder dir;
    fixtures::make_pdf(dir / "g.pdf", "g", pages);
    return fixtures::read_file(dir / "g.pdf");
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string nested_arrays(int depth) { return pdf_of(one_page("/Deep " + repeat("[", depth) + repeat("]", depth))); }

std::string nested_dictionaries(int depth) {
    return pdf_of(one_page("/Deep " + repeat("<< /A ", depth) + "1" + repeat(" >>", depth)));
}

// A page whose annotation list names the page tree node (2), which QPDF
// copies as nothing at all; with a form, the list also holds a widget.
std::string annotations_name_the_page_tree(bool with_form) {
    if (!with_form) return pdf_of(one_page("/Annots [2 0 R]"));
    auto objects = one_page("/Annots [5 0 R 2 0 R]", "/AcroForm << /Fields [5 0 R] >>");
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 10 10] /P 3 0 R >>";
    return pdf_of(objects);
}

// Each array holds a reference to the next.
std::string indirect_array_chain(int length) {
    auto objects = one_page("/Resources << /Chain 5 0 R >>");
    for (int i = 0; i < length; ++i) objects[5 + i] = i + 1 < length ? "[" + ref(6 + i) + "]" : "[]";
    return pdf_of(objects);
}

// The chain hangs from the page tree node, and the page inherits it: QPDF
// puts it into the page before copying, as if it were the page's own.
std::string inherited_array_chain(int length) {
    auto objects = one_page();
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Chain 5 0 R >> >>";
    for (int i = 0; i < length; ++i) objects[5 + i] = i + 1 < length ? "[" + ref(6 + i) + "]" : "[]";
    return pdf_of(objects);
}

// One page under two nodes; only the second passes the chain down. QPDF
// gives the page a copy of its own in the second place, which inherits it.
std::string page_in_two_places(int length) {
    auto objects = one_page();
    objects[2] = "<< /Type /Pages /Kids [" + ref(5) + " " + ref(6) + "] /Count 2 >>";
    objects[3] = "<< /Type /Page /MediaBox [0 0 612 792] /Contents 4 0 R >>";
    objects[5] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Resources << >> >>";
    objects[6] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Resources << /Chain 7 0 R >> >>";
    for (int i = 0; i < length; ++i) objects[7 + i] = i + 1 < length ? "[" + ref(8 + i) + "]" : "[]";
    return pdf_of(objects);
}

// Page tree nodes, each the only kid of the one before, the page at the bottom.
std::string deep_page_tree(int levels) {
    std::map<long long, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    long long page = 2 + levels;
    for (int i = 0; i < levels; ++i) {
        long long id = 2 + i;
        std::string parent = i ? " /Parent " + ref(id - 1) : "";
        objects[id] = "<< /Type /Pages /Kids [" + ref(i + 1 < levels ? id + 1 : page) + "] /Count 1" + parent + " >>";
    }
    objects[page] = "<< /Type /Page /Parent " + ref(page - 1) + " /MediaBox [0 0 612 792] >>";
    return pdf_of(objects);
}

// Two pages under node 2, whose second kid is node 2 itself again (or its parent).
std::string page_tree_loop() {
    return pdf_of({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
                   {4, stream(content, std::to_string(content.size()))},
                   {5, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 6 0 R] /Count 2 >>"},
                   {6, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>"}});
}

std::string count_lie(const std::string& count) {
    auto objects = one_page();
    objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count " + count + " >>";
    objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    return pdf_of(objects);
}

// Outline items 10, 11, ... as given (without /Parent), under an outline root 9.
std::string with_outline(const std::map<long long, std::string>& items, const std::string& first = "10 0 R") {
    auto objects = one_page("", "/Outlines 9 0 R");
    objects[9] = "<< /Type /Outlines /First " + first + " /Count 1 >>";
    for (auto& [id, body] : items) objects[id] = body;
    return pdf_of(objects);
}

std::string outline_levels(int levels) {
    std::map<long long, std::string> items;
    for (int i = 0; i < levels; ++i) {
        std::string kid = i + 1 < levels ? " /First " + ref(11 + i) + " /Last " + ref(11 + i) + " /Count 1" : "";
        items[10 + i] = "<< /Title (level " + std::to_string(i) + ") /Dest [3 0 R /Fit]" + kid + " >>";
    }
    return with_outline(items);
}

// Actions 20 on: each a "go to" whose /Next is the one after.
std::string action_chain(int length) {
    std::map<long long, std::string> items{{10, "<< /Title (chain) /A 20 0 R >>"}};
    for (int i = 0; i < length; ++i)
        items[20 + i] = "<< /S /GoTo /D [3 0 R /Fit]" + (i + 1 < length ? " /Next " + ref(21 + i) : "") + " >>";
    return with_outline(items);
}

// A "go to" action 5 whose /Next names itself twice, on a link and on an
// outline item, in a file with named destinations.
std::string next_twice() {
    auto objects = one_page("/Annots [6 0 R]", "/Names << /Dests 7 0 R >> /Outlines 9 0 R");
    objects[5] = "<< /S /GoTo /D (there) /Next [5 0 R 5 0 R] >>";
    objects[6] = "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /A 5 0 R >>";
    objects[7] = "<< /Names [(there) [3 0 R /Fit]] >>";
    objects[9] = "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>";
    objects[10] = "<< /Title (item) /Parent 9 0 R /A 5 0 R >>";
    return pdf_of(objects);
}

// The page's objects numbered just below 2^31.
std::string huge_object_numbers() {
    const long long high = 2147483646;
    auto objects = one_page("/Resources " + ref(high));
    objects[high] = "<< /Font << /F1 " + ref(high + 1) + " >> >>";
    objects[high + 1] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return pdf_of(objects);
}

std::string with_length(const std::string& length) {
    auto objects = one_page();
    objects[4] = stream(content, length);
    return pdf_of(objects);
}

// A file with an update whose cross-reference section names itself as the one before.
std::string xref_prev_loop() {
    std::string base = pdf_of(one_page());
    std::size_t start = base.size();
    std::string update = "5 0 obj\n(update)\nendobj\n";
    std::size_t xref = start + update.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", start);
    update += "xref\n5 1\n" + std::string(line) + "trailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(xref) +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return base + update;
}

std::string with_encrypt(const std::string& encrypt, const std::map<long long, std::string>& more = {}) {
    auto objects = one_page();
    for (auto& [id, body] : more) objects[id] = body;
    return pdf_of(objects, "/Encrypt " + encrypt +
                               " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

std::string random_bytes(std::size_t n) {
    std::mt19937 random(20261216);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

std::string protected_pdf() {
    std::string plain = good_pdf(1);
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, false, qpdf_r3p_full, true);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}


// ---- Document parts: names that clash, keys that do not fit, data that inflates ----

// A source whose attachments all save as data.txt (each under its own key).
std::string attachments_named_alike(int count) {
    std::string names;
    names.reserve(count * 48);
    for (int i = 0; i < count; ++i) names += "(f" + std::to_string(i) + ") << /F (data.txt) /UF (data.txt) >> ";
    return pdf_of(one_page("", "/Names << /EmbeddedFiles << /Names [" + names + "] >> >>"));
}

// A tagged page (marked content 0 held by element 6) under structure root 5,
// with the given root entries and page key.
std::string tagged(const std::string& root_entries, const std::string& page_key = "0", const std::string& parent_key = "0") {
    auto objects = one_page("/StructParents " + page_key, "/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R");
    objects[5] = "<< /Type /StructTreeRoot /K [6 0 R] /ParentTree << /Nums [" + parent_key + " [6 0 R]] >> " +
                 root_entries + " >>";
    objects[6] = "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K 0 /ID (a) >>";
    return pdf_of(objects);
}

std::string id_repeated(int count) { return tagged("/IDTree << /Names [" + repeat("(a) 6 0 R ", count) + "] >>"); }

// Roles R0 -> R1 -> ... -> Rn -> `last`, and classes C0..Cn of padding
// `padding`: two sources with a different end and padding mean something
// else by every role and class.
std::string role_chain(int length, const std::string& last, int padding) {
    std::string roles, classes;
    for (int i = 0; i < length; ++i) {
        roles += "/R" + std::to_string(i) + " /R" + std::to_string(i + 1) + " ";
        classes += "/C" + std::to_string(i) + " << /O /Layout /Padding " + std::to_string(padding) + " >> ";
    }
    return tagged("/RoleMap << " + roles + "/R" + std::to_string(length) + " /" + last + " >> /ClassMap << " +
                  classes + ">>");
}

// A gigabyte of `unit` over and over, deflated: a megabyte or so. Made once
// per unit for the test.
const std::string& deflated_gigabyte(const std::string& unit) {
    static std::map<std::string, std::string> made;
    auto& deflated = made[unit];
    if (!deflated.empty()) return deflated;
    Pl_Buffer out("deflated");
    Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
    const std::string block = repeat(unit, (1 << 20) / static_cast<int>(unit.size()));
    for (std::size_t done = 0; done < (std::size_t(1) << 30); done += block.size())
        deflate.write(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    deflate.finish();
    auto buffer = out.getBufferSharedPointer();
    deflated.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    return deflated;
}

std::string flate_stream(const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string attached_file_inflating_to_a_gigabyte() {
    auto objects = one_page("", "/Names << /EmbeddedFiles << /Names [(big.bin) 5 0 R] >> >>");
    objects[5] = "<< /Type /Filespec /F (big.bin) /UF (big.bin) /EF << /F 6 0 R >> >>";
    objects[6] = flate_stream("/Type /EmbeddedFile", deflated_gigabyte(std::string(1, '\0')));
    return pdf_of(objects);
}

std::string metadata_inflating_to_a_gigabyte() {
    auto objects = one_page("", "/Metadata 5 0 R");
    objects[5] = flate_stream("/Type /Metadata /Subtype /XML", deflated_gigabyte(std::string(1, '\0')));
    return pdf_of(objects);
}

// A text field whose look inflates to a gigabyte and names the font its
// form calls /F1. A second such source has another /F1: the form's
// resources clash, and the copy's look is rewritten with the new name.
std::string field_look_inflating_to_a_gigabyte() {
    auto objects = one_page("/Annots [5 0 R]",
                            "/AcroForm << /Fields [5 0 R] /DR << /Font << /F1 7 0 R >> >> /DA (/F1 12 Tf 0 g) >>");
    objects[5] =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [10 10 200 40] /P 3 0 R "
        "/DA (/F1 12 Tf 0 g) /AP << /N 6 0 R >> >>";
    objects[6] = flate_stream("/Type /XObject /Subtype /Form /BBox [0 0 190 30] /Resources << /Font << /F1 7 0 R >> >>",
                              deflated_gigabyte("BT /F1 12 Tf (x) Tj ET\n"));
    objects[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return pdf_of(objects);
}

// ---- The cases ----

constexpr int refused = -1;

struct hostile_case {
    const char* name;
    std::function<std::string()> bytes;
    int pages;  // of the hostile source in merge.pdf, or `refused`: one line, no outputs
    std::string password = "x";
    int copies = 1;                     // the hostile source merged this many times in a row
    std::function<std::string()> then;  // another source of as many pages, merged after those
};

const int good_pages = 2;

std::vector<hostile_case> cases() {
    const std::string title_10mb(10 << 20, 'T');
    return {
        {"zero_bytes", [] { return std::string(); }, refused},
        {"header_only", [] { return std::string("%PDF-1.7\n"); }, refused},
        {"random_bytes", [] { return random_bytes(64 << 10); }, refused},
        {"random_bytes_after_a_header", [] { return "%PDF-1.4\n" + random_bytes(64 << 10); }, refused},
        {"truncated_at_a_third",
         [] {
             auto b = good_pdf(3);
             return b.substr(0, b.size() / 3);
         },
         refused},
        {"truncated_before_the_trailer",
         [] {
             auto b = good_pdf(3);
             return b.substr(0, b.rfind("trailer"));
         },
         3},
        {"truncated_before_startxref",
         [] {
             auto b = good_pdf(3);
             return b.substr(0, b.rfind("startxref"));
         },
         3},
        {"arrays_nested_100000_deep", [] { return nested_arrays(100000); }, refused},
        {"dictionaries_nested_100000_deep", [] { return nested_dictionaries(100000); }, refused},
        {"indirect_array_chain_100000_long", [] { return indirect_array_chain(100000); }, refused},
        {"indirect_array_chain_10000_long", [] { return indirect_array_chain(10000); }, 1},
        {"inherited_array_chain_100000_long", [] { return inherited_array_chain(100000); }, refused},
        {"inherited_array_chain_10000_long", [] { return inherited_array_chain(10000); }, 1},
        {"page_in_two_places_inheriting_a_chain_100000_long", [] { return page_in_two_places(100000); }, refused},
        {"page_in_two_places_inheriting_a_chain_10000_long", [] { return page_in_two_places(10000); }, 2},
        {"page_tree_100000_levels_deep", [] { return deep_page_tree(100000); }, refused},
        {"page_tree_100_levels_deep", [] { return deep_page_tree(100); }, 1},
        {"page_tree_loop", page_tree_loop, refused},
        {"count_larger_than_the_kids", [] { return count_lie("1000000"); }, 2},
        {"count_negative", [] { return count_lie("-5"); }, 2},
        {"outline_next_loop",
         [] {
             return with_outline({{10, "<< /Title (a) /Dest [3 0 R /Fit] /Next 11 0 R >>"},
                                  {11, "<< /Title (b) /Dest [3 0 R /Fit] /Next 10 0 R >>"}});
         },
         1},
        {"outline_first_loop",
         [] {
             return with_outline({{10, "<< /Title (a) /First 10 0 R /Last 10 0 R /Count 1 >>"}});
         },
         1},
        {"outline_kids_next_loop",
         [] {
             return with_outline({{10, "<< /Title (a) /First 11 0 R /Last 11 0 R /Count 1 >>"},
                                  {11, "<< /Title (b) /Parent 10 0 R /Next 11 0 R /First 11 0 R >>"}});
         },
         1},
        {"outline_100000_levels", [] { return outline_levels(100000); }, 1},
        {"outline_action_next_chain_100000_long", [] { return action_chain(100000); }, refused},
        {"action_next_names_itself_twice", next_twice, 1},
        {"annotations_name_the_page_tree", [] { return annotations_name_the_page_tree(false); }, 1},
        {"annotations_with_a_widget_name_the_page_tree", [] { return annotations_name_the_page_tree(true); }, 1},
        {"xref_prev_loop", xref_prev_loop, 1},
        {"object_numbers_near_2_31", huge_object_numbers, 1},
        {"length_longer_than_the_file", [] { return with_length("999999"); }, 1},
        {"length_shorter_than_the_stream", [] { return with_length("3"); }, 1},
        {"length_int64_max", [] { return with_length("9223372036854775807"); }, 1},
        {"length_negative", [] { return with_length("-20"); }, 1},
        {"encrypt_not_a_dictionary", [] { return with_encrypt("5"); }, 1},
        {"encrypt_unknown_handler", [] { return with_encrypt("<< /Filter /Unknown /V 1 /R 2 >>"); }, refused},
        {"encrypt_version_99", [] { return with_encrypt("<< /Filter /Standard /V 99 /R 99 /O <00> /U <00> /P -4 >>"); },
         refused},
        {"encrypt_without_keys", [] { return with_encrypt("<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 >>"); },
         refused},
        {"encrypt_names_itself",
         [] {
             return with_encrypt("5 0 R", {{5, "<< /Filter /Standard /V 2 /R 3 /O 5 0 R /U 5 0 R /P -4 >>"}});
         },
         refused},
        {"encrypt_missing_object", [] { return with_encrypt("50 0 R"); }, 1},
        {"password_100kb_wrong", protected_pdf, refused, std::string(100 << 10, 'p')},
        {"password_100kb_unused", [] { return pdf_of(one_page()); }, 1, std::string(100 << 10, 'p')},
        {"layer_order_chain_100000_long",
         [] {
             auto objects = one_page("", "/OCProperties << /OCGs [] /D << /Order 5 0 R >> >>");
             for (int i = 0; i < 100000; ++i) objects[5 + i] = i + 1 < 100000 ? "[" + ref(6 + i) + "]" : "[]";
             return pdf_of(objects);
         },
         refused},
        // Only the first source's document information is carried: a later one's is never walked.
        {"info_chain_100000_long_in_a_later_source",
         [] {
             auto objects = one_page();
             for (int i = 0; i < 100000; ++i) objects[5 + i] = "<< /A " + (i + 1 < 100000 ? ref(6 + i) : "1") + " >>";
             return pdf_of(objects, "/Info 5 0 R");
         },
         1},
        {"thread_beads_loop_short_of_the_first",
         [] {
             auto objects = one_page("/B [6 0 R]", "/Threads [5 0 R]");
             objects[5] = "<< /F 6 0 R >>";
             objects[6] = "<< /T 5 0 R /N 7 0 R /P 3 0 R >>";
             objects[7] = "<< /T 5 0 R /N 7 0 R /P 3 0 R >>";
             return pdf_of(objects);
         },
         1},
        {"embedded_files_tree_names_itself",
         [] {
             auto objects = one_page("", "/Names << /EmbeddedFiles 5 0 R >>");
             objects[5] = "<< /Kids [5 0 R] >>";
             return pdf_of(objects);
         },
         1},
        {"outline_title_10mb",
         [title_10mb] {
             return with_outline({{10, "<< /Title (" + title_10mb + ") /Dest [3 0 R /Fit] >>"}});
         },
         1},
        {"attachments_30000_saved_as_data_txt", [] { return attachments_named_alike(30000); }, 1},
        {"structure_id_repeated_100000_times", [] { return id_repeated(100000); }, 1},
        {"role_and_class_map_chains_30000_long_meaning_else",
         [] { return role_chain(30000, "P", 1); },
         1,
         "x",
         1,
         [] { return role_chain(30000, "H1", 2); }},
        {"parent_tree_keys_near_2_40", [] { return tagged("", "1099511627776", "1099511627776"); }, 1},
        {"parent_tree_keys_near_2_63",
         [] { return tagged("", "9223372036854775807", "9223372036854775807"); },
         1},
        {"parent_tree_next_key_2_62_in_three_sources",
         [] { return tagged("/ParentTreeNextKey 4611686018427387904"); },
         1,
         "x",
         3},
        {"parent_tree_keys_past_2_31_together",
         [] { return tagged("/ParentTreeNextKey 1500000000", "1400000000", "1400000000"); },
         1,
         "x",
         2},
        {"attached_file_inflating_to_1_gib", attached_file_inflating_to_a_gigabyte, 1},
        {"metadata_inflating_to_1_gib", metadata_inflating_to_a_gigabyte, 1},
        {"field_look_inflating_to_1_gib_renamed_on_a_font_clash", field_look_inflating_to_a_gigabyte, 1, "x", 2},
        {"version_99999999999_9",
         [] { return pdf_of(one_page("", "/Version /99999999999.9")); },
         1},
    };
}

// ---- Running the program with its resource use measured ----

struct measured_run {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
    double cpu_seconds = 0;
    double peak_mb = 0;
};

// Runs sheaf in `cwd` with `input` on standard input, through the small
// program that measures its CPU time and peak memory (support/measure.cpp).
// A CPU limit far beyond the bound asserted ends a run that would never end.
measured_run run_measured(const fs::path& cwd, const std::string& input) {
    const std::string usage = (cwd / ".usage").string();
    auto run = fixtures::run_sheaf(cwd, input, {"prlimit", "--cpu=120:130", MEASURE_BINARY, usage});
    measured_run r;
    long peak_kb = 0;
    std::istringstream(fixtures::read_file(usage)) >> r.status >> r.cpu_seconds >> peak_kb;
    r.peak_mb = peak_kb / 1024.0;
    r.err = run.err;
    fs::remove(usage);
    return r;
}

}  // namespace

TEST(HostileFiles, EveryRunEndsInBothOutputsOrOneLineWithinBounds) {
    const std::string good = good_pdf(good_pages);
    std::string slowest, largest;
    double most_cpu = 0, most_mb = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        fixtures::temp_folder dir;
        // A folder's files come before its subfolders: the good file first,
        // then each hostile one a folder deeper than the one before.
        fixtures::write_file(dir / "in/good.pdf", good);
        const std::string bytes = c.bytes();
        fs::path at = dir / "in";
        for (int i = 0; i < c.copies; ++i) fixtures::write_file((at /= "h") / "hostile.pdf", bytes);
        if (c.then) fixtures::write_file((at /= "h") / "hostile.pdf", c.then());
        const int hostile_pages = c.pages * (c.copies + (c.then ? 1 : 0));
        auto r = run_measured(dir.root, fixtures::answers("in", "out", c.password));

        if (c.pages == refused) {
            EXPECT_NE(r.status, 0);
            EXPECT_LT(r.status, 128) << "ended by a signal";
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 2000);
            EXPECT_EQ(r.err.rfind("sheaf: ", 0), 0u) << r.err.substr(0, 2000);
            EXPECT_NE(r.err.find("hostile.pdf"), std::string::npos) << r.err.substr(0, 2000);
            EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{});
        } else {
            EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"merge.pdf", "merge_bookmark.pdf"}));
            if (r.status == 0) {
                EXPECT_EQ(fixtures::page_count(dir / "out/merge.pdf"), good_pages + hostile_pages);
                EXPECT_EQ(fixtures::page_count(dir / "out/merge_bookmark.pdf"), good_pages + hostile_pages);
            }
        }

        EXPECT_LE(r.cpu_seconds, 30.0);
        EXPECT_LE(r.peak_mb, 1024.0);
        std::string outcome = r.err.empty() ? "merged" : r.err.substr(0, r.err.find('\n')).substr(0, 300);
        std::printf("%-40s %6.2f s CPU %7.1f MB  %s\n", c.name, r.cpu_seconds, r.peak_mb, outcome.c_str());
        if (r.cpu_seconds >= most_cpu) most_cpu = r.cpu_seconds, slowest = c.name;
        if (r.peak_mb >= most_mb) most_mb = r.peak_mb, largest = c.name;
    }
    std::printf("slowest: %s (%.2f s CPU); largest: %s (%.1f MB)\n", slowest.c_str(), most_cpu, largest.c_str(),
                most_mb);
}

// A source that needs more memory than the run may have: the line says that
// memory ran out on it, not that the file is damaged. A million empty arrays
// take QPDF some hundreds of megabytes; the run is allowed 256 MB of address
// space, which a run of small files stays far below.
TEST(HostileFiles, MemoryRunningOutOnASourceEndsWithItsOwnLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    fixtures::temp_folder dir;
    fixtures::write_file(dir / "in/1/good.pdf", good_pdf(good_pages));
    fixtures::write_file(dir / "in/2/hostile.pdf", pdf_of(one_page("/Junk [" + repeat("[]", 1 << 20) + "]")));
    auto r = fixtures::run_sheaf(dir.root, fixtures::answers("in", "out"), {"prlimit", "--as=268435456"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("hostile.pdf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("内存不足\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("已损坏"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{});
}
