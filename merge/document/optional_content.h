#pragma once
// Layers (optional content) of all sources in one /OCProperties: every
// source's default configuration, joined into one; its alternate
// configurations, each completed by the other sources' defaults; and how the
// layers panel lists them (/ListMode) and which layers it counts (/Intent)
// when the sources agree on it.
#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"

namespace sheaf {

class merged_layers {
  public:
    // Adds the layers of `source`, whose pages are in `merged` already.
    void add(QPDF& merged, QPDF& source, const source_parts& parts);
    // Puts the layers gathered into the merged catalog, when there are any.
    void finish(QPDF& merged);

    // One source's part of a configuration, its /BaseState spelled out:
    // arrays of `merged`, in the order of `keys`.
    static constexpr const char* keys[] = {"/ON", "/OFF", "/Order", "/RBGroups", "/AS", "/Locked"};
    using lists = std::vector<QPDFObjectHandle>;

  private:
    // An alternate configuration of the source at `source`: its own entries
    // (name, creator, intent, list mode) and its lists for that source.
    struct alternate {
        std::size_t source;
        QPDFObjectHandle entries;
        lists own;
    };
    // A value all sources with layers give alike, or none.
    struct agreed {
        std::string text;  // as written, the default when not given
        QPDFObjectHandle value;
        bool alike = true;
        void add(QPDF& merged, QPDF& source, QPDFObjectHandle config, const char* key, const char* fallback);
    };

    QPDFObjectHandle groups_ = QPDFObjectHandle::newArray();
    std::vector<lists> defaults_;  // per source with layers
    std::vector<alternate> alternates_;
    agreed list_mode_, intent_;
};

}  // namespace sheaf
