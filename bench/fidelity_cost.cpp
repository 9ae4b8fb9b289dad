// Cost of carrying links, names, forms, outlines and labels over, against a
// plain page-by-page copy. Run by hand, whole process under /usr/bin/time -v:
//   fidelity_cost make  <folder> <files> <pages> [bare|names]
//                                                   generate sources: links, a named destination, a
//                                                   form field, an outline, labels; or pages only;
//                                                   or pages and 10,000 named destinations, the
//                                                   same names in every source (then time sheaf
//                                                   itself on the folder: 10 files, 100,000 names)
//   fidelity_cost plain <folder> <out.pdf>          copy pages with their annotations, nothing else
//   fidelity_cost full  <folder> <out.pdf>          what sheaf copies (append_pages)
// Both merges read and write QPDF's own way (its file reader, its file output)
// rather than through sheaf's buffered reader and writer, with streams passed
// over as they are, as sheaf does: the two differ only in what they copy.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/pages/page_copy.h"
#include "merge/sources/nesting_check.h"
#include "support/rich_fixtures.h"

namespace fs = std::filesystem;
using fixtures::go;

namespace {

void make(const fs::path& folder, int files, int pages, const std::string& kind) {
    for (int f = 0; f < files; ++f) {
        fixtures::rich_source s{.label = "S" + std::to_string(f), .pages = pages};
        char name[32];
        std::snprintf(name, sizeof name, "%04d.pdf", f);
        if (kind == "names")
            for (int n = 0; n < 10000; ++n) s.names.push_back({"page." + std::to_string(n), 1 + n % pages, true});
        if (!kind.empty()) {
            fixtures::make_rich_pdf(folder / name, s);
            continue;
        }
        for (int p = 1; p <= pages; ++p) {
            if (p < pages) s.links.push_back({p, go::page, std::to_string(p + 1)});
            if (p > 1) s.links.push_back({p, go::action, std::to_string(p - 1)});
            s.links.push_back({p, go::name_string, "sec"});
            s.outline.push_back(
                {p % 10 == 1 ? 1 : 2, "item " + std::to_string(p), go::page, std::to_string(p), p % 20 != 1});
        }
        s.names = {{"sec", (pages + 1) / 2, true}};
        s.field_value = "value " + std::to_string(f);
        s.page_labels = "0 << /S /r >> " + std::to_string(std::min(4, pages - 1)) + " << /S /D >>";
        fixtures::make_rich_pdf(folder / name, s);
    }
}

int plain_copy(QPDF& merged, QPDF& source) {
    source.pushInheritedAttributesToPage();
    QPDFPageDocumentHelper merged_pages(merged);
    auto pages = source.getAllPages();
    for (auto& page : pages) merged_pages.addPage(QPDFPageObjectHelper(merged.copyForeignObject(page)), false);
    return static_cast<int>(pages.size());
}

int merge(const fs::path& folder, const std::string& out, bool full) {
    std::vector<fs::path> sources;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".pdf") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());

    std::vector<std::FILE*> handles;
    for (auto& s : sources) handles.push_back(std::fopen(s.c_str(), "rb"));
    QPDF merged;
    merged.setSuppressWarnings(true);
    merged.emptyPDF();
    sheaf::merged_form form(merged);
    int total = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        auto doc = std::make_shared<QPDF>();
        doc->setSuppressWarnings(true);
        doc->processFile(sources[i].c_str(), handles[i], false);
        if (full) {
            sheaf::check_nesting(*doc, sheaf::source_parts(*doc), sources[i].string(), i == 0);
            total += sheaf::append_pages(merged, form, *doc);
        } else {
            total += plain_copy(merged, *doc);
        }
    }
    QPDFWriter writer(merged, out.c_str());
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    for (auto* h : handles) std::fclose(h);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string kind = argc == 6 ? argv[5] : "";
    if (mode == "make" && (argc == 5 || (argc == 6 && (kind == "bare" || kind == "names")))) {
        fs::create_directories(argv[2]);
        make(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), kind);
        return 0;
    }
    if ((mode == "plain" || mode == "full") && argc == 4) {
        merge(argv[2], argv[3], mode == "full");
        return 0;
    }
    std::cerr << "usage: fidelity_cost make <folder> <files> <pages> [bare|names] | plain|full <folder> <out.pdf>\n";
    return 2;
}
