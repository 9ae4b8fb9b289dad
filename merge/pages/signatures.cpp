#include "merge/pages/signatures.h"

#include <set>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace sheaf {

namespace {

bool is_widget(QPDFObjectHandle annot) {
    return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
}

// The widget and the fields above it, nearest first, each once.
std::vector<QPDFObjectHandle> field_chain(QPDFObjectHandle widget) {
    std::vector<QPDFObjectHandle> chain;
    std::set<QPDFObjGen> seen;
    for (auto node = widget; node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        chain.push_back(node);
    }
    return chain;
}

// Field flags: read-only, and the button kind that keeps no value.
constexpr long long read_only = 1, push_button = 1 << 16;

// A signature field, found by the nearest /FT up from its widget, becomes a
// read-only push button: no reader lists it as a signature, signed or not,
// and a button shows the widget's appearance as it is. Its signature
// dictionary (/V) and what only a signature field means (/Lock, /SV) go.
void unsign(QPDFObjectHandle widget) {
    auto chain = field_chain(widget);
    for (auto& node : chain) {
        auto type = node.getKey("/FT");
        if (!type.isName()) continue;
        if (!type.isNameAndEquals("/Sig")) return;
        auto flags = node.getKey("/Ff");
        long long kept = flags.isInteger() ? flags.getIntValue() : 0;
        node.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
        node.replaceKey("/Ff", QPDFObjectHandle::newInteger(kept | read_only | push_button));
        for (auto& field : chain)
            for (const char* key : {"/V", "/Lock", "/SV"})
                if (field.getKey(key).isDictionary()) field.removeKey(key);
        return;
    }
}

}  // namespace

void unsign_fields(QPDF& source) {
    for (auto& page : QPDFPageDocumentHelper(source).getAllPages()) {
        auto annots = page.getObjectHandle().getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.aitems())
            if (is_widget(annot)) unsign(annot);
    }
}

}  // namespace sheaf
