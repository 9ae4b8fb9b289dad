#include "merge/page_copy.h"

#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace sheaf {

int append_pages(QPDF& merged, QPDF& source) {
    // Attributes a page inherits from its page tree would be lost in the copy.
    source.pushInheritedAttributesToPage();
    std::vector<QPDFObjectHandle> pages = source.getAllPages();

    // QPDF copies a reference to a page that is not in the merged document yet
    // as null, which would break every forward link. So the pages go over
    // first without their annotations, and the annotations follow once every
    // page they may point to has its copy.
    std::vector<QPDFObjectHandle> annots(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].hasKey("/Annots")) continue;
        annots[i] = pages[i].getKey("/Annots");
        pages[i].removeKey("/Annots");
    }

    QPDFPageDocumentHelper merged_pages(merged);
    std::vector<QPDFObjectHandle> copies;
    copies.reserve(pages.size());
    for (auto& page : pages) {
        copies.push_back(merged.copyForeignObject(page));
        merged_pages.addPage(QPDFPageObjectHelper(copies.back()), false);
    }

    for (size_t i = 0; i < pages.size(); ++i) {
        if (!annots[i].isInitialized()) continue;
        auto list = annots[i].isIndirect() ? annots[i] : source.makeIndirectObject(annots[i]);
        copies[i].replaceKey("/Annots", merged.copyForeignObject(list));
    }
    return static_cast<int>(pages.size());
}

}  // namespace sheaf
