#include "merge/document/part_table.h"

#include <exception>
#include <new>
#include <string>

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
    // A null of its own: the nesting guard makes these on the thread that
    // reads ahead, and the merge looks up entries at the same time. Counting
    // references to the one shared null from both threads at once costs more
    // than making one.
    const QPDFObjectHandle null = QPDFObjectHandle::newNull();
    auto lookup = [&](QPDFObjectHandle& dict, const std::string& key) {
        return dict.isDictionary() && dict.hasKey(key) ? dict.getKey(key) : null;
    };
    // The catalog straight from the trailer: QPDF's getRoot() checks it anew on every call.
    QPDFObjectHandle trailer = source.getTrailer();
    QPDFObjectHandle catalog = lookup(trailer, "/Root");
    QPDFObjectHandle names = lookup(catalog, "/Names");
    for (std::size_t row = 0; row < values_.size(); ++row) {
        const document_part& part = document_parts_carried[row];
        auto& home = part.home == part_home::trailer ? trailer : part.home == part_home::catalog ? catalog : names;
        values_[row] = null;
        try {
            auto value = lookup(home, std::string(part.key));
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
