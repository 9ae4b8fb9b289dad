#include "merge/document/part_table.h"

#include <string>

#include "merge/common/entry.h"

namespace sheaf {

bool has_type(QPDFObjectHandle value, part_type type) {
    switch (type) {
        case part_type::dictionary:
            // QPDF copies no page tree node, and a page is the merged page's.
            return value.isDictionary() && !value.isDictionaryOfType("/Pages") && !value.isDictionaryOfType("/Page");
        case part_type::array: return value.isArray();
        case part_type::stream: return value.isStream();
        case part_type::name: return value.isName();
        case part_type::string: return value.isString();
    }
    return false;
}

QPDFObjectHandle part_of(QPDF& source, const document_part& part) {
    auto home = part.home == part_home::trailer ? source.getTrailer() : source.getRoot();
    if (part.home == part_home::names) home = entry(home, "/Names");
    if (!home.isDictionary()) return QPDFObjectHandle::newNull();
    auto value = entry(home, std::string(part.key));
    return has_type(value, part.type) ? value : QPDFObjectHandle::newNull();
}

}  // namespace sheaf
