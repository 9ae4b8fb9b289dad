#include "merge/common/foreign_copy.h"

namespace sheaf {

QPDFObjectHandle foreign_copy(QPDF& merged, QPDF& source, QPDFObjectHandle value) {
    if (value.isIndirect()) return merged.copyForeignObject(value);
    if (!value.isArray() && !value.isDictionary()) {
        // Strings, names and numbers hold no references.
        return value.isInitialized() ? QPDFObjectHandle::parse(value.unparseBinary()) : QPDFObjectHandle::newNull();
    }
    // QPDF copies indirect objects only: a stand-in goes over, and its copy's
    // items become the direct value. The stand-in stays unreferenced, unwritten.
    return merged.copyForeignObject(source.makeIndirectObject(value)).shallowCopy();
}

}  // namespace sheaf
