#include "merge/pages/outline_copy.h"

#include <cstdlib>
#include <map>

#include <qpdf/QPDFOutlineDocumentHelper.hh>

namespace sheaf {

namespace {

// Where the pages of a source went: each page object, and each page index,
// to its copy in the merged document.
struct page_copy_map {
    std::map<QPDFObjGen, QPDFObjectHandle> by_object;
    const std::vector<QPDFObjectHandle>& copies;

    // The destination with its page replaced by the page's copy, or null.
    QPDFObjectHandle remap(QPDFObjectHandle dest) const {
        if (!dest.isArray() || dest.getArrayNItems() == 0) return QPDFObjectHandle::newNull();
        auto target = dest.getArrayItem(0);
        QPDFObjectHandle page;
        if (target.isIndirect()) {
            auto found = by_object.find(target.getObjGen());
            if (found != by_object.end()) page = found->second;
        } else if (target.isInteger()) {
            // Only valid for remote targets, but some producers write page
            // numbers in local ones too, and viewers follow them.
            auto index = target.getIntValue();
            if (index >= 0 && index < static_cast<long long>(copies.size())) page = copies[index];
        }
        if (!page.isInitialized()) return QPDFObjectHandle::newNull();
        auto result = QPDFObjectHandle::newArray();
        result.appendItem(page);
        for (int i = 1; i < dest.getArrayNItems(); ++i) result.appendItem(plain_copy(dest.getArrayItem(i)));
        return result;
    }

    // A direct copy of a value without references (numbers, names, null).
    static QPDFObjectHandle plain_copy(QPDFObjectHandle value) {
        return QPDFObjectHandle::parse(value.unparseResolved());
    }
};

QPDFObjectHandle copy_action(QPDF& merged, QPDF& source, QPDFObjectHandle action) {
    if (!action.isIndirect()) action = source.makeIndirectObject(action);
    return merged.copyForeignObject(action);
}

// Copies one item without its kids; returns the new item (indirect).
QPDFObjectHandle copy_item(QPDF& merged, QPDF& source, QPDFOutlineObjectHelper& item, const page_copy_map& copy_of) {
    auto from = item.getObjectHandle();
    auto to = QPDFObjectHandle::newDictionary();
    auto title = from.getKey("/Title");
    to.replaceKey("/Title", QPDFObjectHandle::newString(title.isString() ? title.getStringValue() : ""));

    auto action = from.getKey("/A");
    bool goes_to = !from.hasKey("/Dest") && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo");
    if (from.hasKey("/Dest") || goes_to) {
        auto dest = copy_of.remap(item.getDest());
        if (!dest.isNull()) to.replaceKey("/Dest", dest);
    } else if (action.isDictionary()) {
        to.replaceKey("/A", copy_action(merged, source, action));
    }

    auto colour = from.getKey("/C");
    if (colour.isArray() && colour.getArrayNItems() == 3) to.replaceKey("/C", page_copy_map::plain_copy(colour));
    auto style = from.getKey("/F");
    if (style.isInteger()) to.replaceKey("/F", page_copy_map::plain_copy(style));
    return merged.makeIndirectObject(to);
}

// Appends copies of `items` (and their kids) as the last children of
// `parent`. Returns how many of the new items show while `parent` is open.
int append_items(QPDF& merged, QPDF& source, QPDFObjectHandle parent, std::vector<QPDFOutlineObjectHelper> items,
                 const page_copy_map& copy_of) {
    int visible = 0;
    auto last = parent.getKey("/Last");
    for (auto& item : items) {
        auto copy = copy_item(merged, source, item, copy_of);
        copy.replaceKey("/Parent", parent);
        if (last.isDictionary()) {
            last.replaceKey("/Next", copy);
            copy.replaceKey("/Prev", last);
        } else {
            parent.replaceKey("/First", copy);
        }
        parent.replaceKey("/Last", copy);
        last = copy;

        int below = append_items(merged, source, copy, item.getKids(), copy_of);
        // The sign of /Count is the open state; its size is recounted, as the
        // source's may not match the kids that actually came over.
        bool open = item.getCount() > 0;
        if (copy.hasKey("/First")) copy.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? below : -below));
        visible += 1 + (open ? below : 0);
    }
    return visible;
}

}  // namespace

void append_outline(QPDF& merged, QPDF& source, const std::vector<QPDFObjectHandle>& pages,
                    const std::vector<QPDFObjectHandle>& copies) {
    QPDFOutlineDocumentHelper outline(source);
    auto items = outline.getTopLevelOutlines();
    if (items.empty()) return;

    page_copy_map copy_of{{}, copies};
    for (size_t i = 0; i < pages.size(); ++i) copy_of.by_object.emplace(pages[i].getObjGen(), copies[i]);

    auto root = merged.getRoot();
    auto outlines = root.getKey("/Outlines");
    if (!outlines.isDictionary()) {
        outlines = merged.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
        root.replaceKey("/Outlines", outlines);
    }
    int visible = append_items(merged, source, outlines, items, copy_of);
    auto count = outlines.getKey("/Count");
    outlines.replaceKey("/Count",
                        QPDFObjectHandle::newInteger((count.isInteger() ? count.getIntValue() : 0) + visible));
}

}  // namespace sheaf
