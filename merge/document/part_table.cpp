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
    // The catalog straight from the trailer: QPDF's getRoot() checks it
    // anew on every call, and each source is asked for every part.
    auto home = source.getTrailer();
    if (part.home != part_home::trailer) home = entry(home, "/Root");
    if (part.home == part_home::names && home.isDictionary()) home = entry(home, "/Names");
    if (!home.isDictionary()) return null_object();
    auto value = entry(home, std::string(part.key));
    return has_type(value, part.type) ? value : null_object();
}

}  // namespace sheaf
