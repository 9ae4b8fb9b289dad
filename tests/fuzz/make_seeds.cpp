// Writes the fuzzer's seed corpus into the folder given: the test suite's
// generated sources (links of every kind, named destinations, form fields,
// outlines, page labels, inherited attributes, document-level parts, a
// tagged PDF/A source with its structure tree, metadata and output intent, a
// damaged cross-reference table, a protected file the fuzz target's password
// opens) and a few hostile shapes small enough for the fuzzer's input size.
#include <cstdio>
#include <filesystem>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/document_fixtures.h"
#include "support/fixtures.h"
#include "support/pdf_objects.h"
#include "support/rich_fixtures.h"
#include "support/tagged_fixtures.h"

namespace fs = std::filesystem;
using fixtures::go;

namespace {

fixtures::rich_source everything(bool damaged) {
    fixtures::rich_source s;
    s.label = damaged ? "D" : "R";
    s.pages = 3;
    s.links = {{1, go::page, "3"},
               {1, go::action, "2"},
               {2, go::name_string, "chapter"},
               {2, go::name_object, "end"},
               {3, go::other_file, "other.pdf"},
               {3, go::web, "https://example.com/"}};
    s.names = {{"chapter", 2, true}, {"end", 3, false}};
    s.field_value = "value";
    s.spread_value = "everywhere";
    s.outline = {{1, "one", go::page, "1"},
                 {2, "one.one", go::name_string, "chapter", false},
                 {1, "web", go::web, "https://example.com/"}};
    s.page_labels = "0 << /S /r >> 2 << /S /D /P (A-) >>";
    s.inherited = true;
    s.damaged = damaged;
    return s;
}

void write_protected(const fs::path& plain, const fs::path& file) {
    QPDF pdf;
    pdf.processFile(plain.string().c_str());
    const std::string target = file.string();
    QPDFWriter w(pdf, target.c_str());
    w.setR6EncryptionParameters("fuzz", "owner", true, true, true, true, true, false, qpdf_r3p_full, true);
    w.write();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    fs::path out = argv[1];
    fs::create_directories(out);
    fixtures::make_pdf(out / "plain_1.pdf", "a", 1);
    fixtures::make_pdf(out / "plain_4.pdf", "b", 4);
    fixtures::make_rich_pdf(out / "rich.pdf", everything(false));
    fixtures::make_rich_pdf(out / "rich_damaged.pdf", everything(true));
    write_protected(out / "plain_1.pdf", out / "protected.pdf");
    write_protected(out / "rich.pdf", out / "rich_protected.pdf");
    // Layers, attachments, a portfolio, threads, a URI base, information and view settings.
    for (auto& source : fixtures::fidelity_sources())
        if (source.label != "B") fixtures::make_document_pdf(out / ("parts_" + source.label + ".pdf"), source);

    // Structure (roles, classes, IDs, a parent tree over two leaves), PDF/A
    // metadata and an output intent, a field held by its element.
    fixtures::make_tagged_pdf(out / "tagged.pdf",
                              {.label = "T", .pages = 2, .lang = "en-US", .field = true, .pdfa = "2B"});
    fixtures::make_tagged_pdf(out / "tagged_looped.pdf", {.label = "L", .looped = true});

    // Names that clash, keys at the edge of what fits, a version no reader knows.
    std::string same_names, role_chain;
    for (int i = 0; i < 8; ++i) same_names += "(f" + std::to_string(i) + ") << /F (data.txt) /UF (data.txt) >> ";
    for (int i = 0; i < 8; ++i) role_chain += "/R" + std::to_string(i) + " /R" + std::to_string(i + 1) + " ";
    fixtures::write_file(
        out / "clashes.pdf",
        fixtures::pdf_from_objects(
            {"<< /Type /Catalog /Pages 2 0 R /Version /99999999999.9 /Names << /EmbeddedFiles << /Names [" +
                 same_names + "] >> >> /StructTreeRoot 4 0 R >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 2147483000 >>",
             "<< /Type /StructTreeRoot /K [5 0 R 6 0 R] /RoleMap << " + role_chain +
                 "/R8 /P >> /IDTree << /Names [(a) 5 0 R (a) 6 0 R (a-2) 5 0 R] >> /ParentTree << /Nums "
                 "[2147483000 [5 0 R]] >> /ParentTreeNextKey 4611686018427387904 >>",
             "<< /S /R0 /P 4 0 R /ID (a) /Pg 3 0 R /K 0 >>", "<< /S /R1 /P 4 0 R /ID (a) /C /X >>"}));

    // Small hostile shapes: loops the fuzzer can grow or break.
    fixtures::write_file(
        out / "page_tree_loop.pdf",
        fixtures::pdf_from_objects(
            {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< /First 5 0 R /Last 5 0 R /Count 1 >>",
             "<< /Title (a) /Parent 4 0 R /Next 5 0 R /First 5 0 R /A 6 0 R >>",
             "<< /S /GoTo /D (n) /Next [6 0 R 6 0 R] >>"}));
    fixtures::write_file(
        out / "next_twice.pdf",
        fixtures::pdf_from_objects(
            {"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< /Subtype /Link /Rect [0 0 9 9] /A 4 0 R >>] >>",
             "<< /S /GoTo /D (n) /Next [4 0 R 4 0 R] >>", "<< /Names [(n) [3 0 R /Fit]] >>"}));
    return 0;
}
