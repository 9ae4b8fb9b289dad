#include "merge/pages/page_labels.h"

#include <vector>

#include <qpdf/QPDFPageLabelDocumentHelper.hh>

namespace sheaf {

namespace {

QPDFObjectHandle decimal_from_one() { return QPDFObjectHandle::parse("<< /S /D >>"); }

void append_entry(QPDFObjectHandle nums, long long index, QPDFObjectHandle label) {
    nums.appendItem(QPDFObjectHandle::newInteger(index));
    nums.appendItem(label);
}

}  // namespace

void append_page_labels(QPDF& merged, QPDF& source, long long first, long long count) {
    if (count <= 0) return;  // an entry here would clash with the next source's
    auto root = merged.getRoot();
    auto labels = root.getKey("/PageLabels");
    QPDFPageLabelDocumentHelper source_labels(source);

    if (!source_labels.hasPageLabels()) {
        if (labels.isDictionary()) append_entry(labels.getKey("/Nums"), first, decimal_from_one());
        return;
    }

    if (!labels.isDictionary()) {
        labels = merged.makeIndirectObject(QPDFObjectHandle::parse("<< /Nums [] >>"));
        root.replaceKey("/PageLabels", labels);
        // Every source before this one had no labels.
        if (first > 0) append_entry(labels.getKey("/Nums"), 0, decimal_from_one());
    }
    auto nums = labels.getKey("/Nums");

    std::vector<QPDFObjectHandle> entries;
    source_labels.getLabelsForPageRange(0, count - 1, first, entries);
    // A source whose labels start after its first page: its leading pages are
    // numbered rather than left to the previous source's numbering.
    if (entries.size() < 2 || !entries[0].isInteger() || entries[0].getIntValue() != first)
        append_entry(nums, first, decimal_from_one());
    long long previous = -1;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (!entries[i].isInteger() || !entries[i + 1].isDictionary()) continue;
        long long index = entries[i].getIntValue();
        if (index <= previous || index < first || index >= first + count) continue;  // keys must ascend
        previous = index;
        // The label dictionaries hold only names, strings and numbers; a parsed
        // copy leaves nothing in `merged` that points back into `source`.
        append_entry(nums, index, QPDFObjectHandle::parse(entries[i + 1].unparseResolved()));
    }
}

}  // namespace sheaf
