#include "merge/document/part_table.h"

#include <array>
#include <exception>
#include <new>
#include <string>

#include "shared/failure.h"

namespace sheaf {

bool has_type(QPDFObjectHandle& value, part_type type) {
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

namespace {

// The table's keys as QPDF takes them, made once.
const std::string& key_of(std::size_t row) {
    static const auto keys = [] {
        std::array<std::string, std::size(document_parts_carried)> made;
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = std::string(document_parts_carried[i].key);
        return made;
    }();
    return keys[row];
}

// The value of `key` in `dict`, or an uninitialized handle.
QPDFObjectHandle lookup(QPDFObjectHandle& dict, const std::string& key) {
    return dict.isDictionary() && dict.hasKey(key) ? dict.getKey(key) : QPDFObjectHandle();
}

}  // namespace

source_parts::source_parts(QPDF& source) : null_(QPDFObjectHandle::newNull()) {
    // The catalog straight from the trailer: QPDF's getRoot() checks it anew on every call.
    QPDFObjectHandle trailer = source.getTrailer();
    QPDFObjectHandle catalog = lookup(trailer, "/Root");
    QPDFObjectHandle names = lookup(catalog, "/Names");
    for (std::size_t row = 0; row < values_.size(); ++row) {
        const document_part& part = document_parts_carried[row];
        auto& home = part.home == part_home::trailer ? trailer : part.home == part_home::catalog ? catalog : names;
        try {
            auto value = lookup(home, key_of(row));
            if (value.isInitialized() && has_type(value, part.type)) values_[row] = std::move(value);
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
