#include "merge/document/part_table.h"

#include <exception>
#include <new>
#include <string>

#include "merge/common/entry.h"
#include "shared/failure.h"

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

source_parts::source_parts(QPDF& source) {
    // The catalog straight from the trailer: QPDF's getRoot() checks it anew on every call.
    QPDFObjectHandle homes[] = {source.getTrailer(), null_object(), null_object()};
    auto& [trailer, catalog, names] = homes;
    catalog = entry(trailer, "/Root");
    if (catalog.isDictionary()) names = entry(catalog, "/Names");
    for (std::size_t row = 0; row < values_.size(); ++row) {
        const document_part& part = document_parts_carried[row];
        auto& home = part.home == part_home::trailer ? trailer : part.home == part_home::catalog ? catalog : names;
        values_[row] = null_object();
        if (!home.isDictionary()) continue;
        try {
            auto value = entry(home, std::string(part.key));
            if (has_type(value, part.type)) values_[row] = value;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const failure&) {
            throw;
        } catch (const std::exception&) {
            // Left out, as any part the library cannot read.
        }
    }
}

}  // namespace sheaf
