/*
 * Keeps a running version and one extension dictionary per prefix while sources are added one at a
 * time. Each source can only raise them: its header and its catalog are parsed by the same
 * function, and text that does not parse changes nothing. Extension dictionaries are copied into
 * the merged document as they are found, so finishing needs no source and only places them in the
 * catalog.
 */
#include "merge/document/pdf_version.h"

#include <algorithm>
#include <limits>

#include "merge/common/foreign_copy.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

// Gives -1 when there is no integer level, so callers drop such an entry, and a negative level
// with it, by testing for less than 0.
long long level_of(QPDFObjectHandle extension) {
    auto level = extension.isDictionary() ? extension.getKey("/ExtensionLevel") : QPDFObjectHandle::newNull();
    return level.isInteger() ? level.getIntValue() : -1;
}

// A prefix names one extension dictionary, or since PDF 2.0 an array of them.
QPDFObjectHandle highest_of(QPDFObjectHandle entry) {
    if (!entry.isArray()) return entry;
    QPDFObjectHandle best;
    for (auto& item : entry.getArrayAsVector())
        if (level_of(item) >= 0 && (!best.isInitialized() || level_of(item) > level_of(best))) best = item;
    return best.isInitialized() ? best : QPDFObjectHandle::newNull();
}

void add_extensions(QPDF& merged, QPDF& source, QPDFObjectHandle extensions,
                    std::map<std::string, QPDFObjectHandle>& highest) {
    for (auto& [prefix, entry] : extensions.getDictAsMap()) {
        auto extension = highest_of(entry);
        if (level_of(extension) < 0) continue;
        // Looked up only after the level check, since this inserts an empty handle for a new
        // prefix, which finish would then write out. On equal levels the earlier source's
        // dictionary stays.
        auto& kept = highest[prefix];
        if (!kept.isInitialized() || level_of(extension) > level_of(kept))
            kept = foreign_copy(merged, source, extension);
    }
}

}  // namespace

bool parse_pdf_version(const std::string& text, PDFVersion& version) {
    std::size_t at = text.rfind('/', 0) == 0 ? 1 : 0;
    // Digits as a number that stops growing at 1000, far past any version.
    auto number = [&](int& value) {
        const std::size_t start = at;
        value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            value = std::min(value * 10 + (text[at] - '0'), 1000);
        return at > start;
    };
    int major = 0, minor = 0;
    // Both calls advance the shared position, so the order of these tests matters: "1.7" reads 1,
    // steps over the dot, reads 7 and must then be at the end. On failure the caller's version is
    // left as it was.
    if (!number(major) || at >= text.size() || text[at++] != '.' || !number(minor) || at != text.size() || major < 1)
        return false;
    // A version no reader knows counts as the highest known below it.
    if (major > 2 || (major == 2 && minor > 0)) major = 2, minor = 0;
    if (major == 1 && minor > 7) minor = 7;
    version = PDFVersion(major, minor);
    return true;
}

void highest_version::add(QPDF& merged, QPDF& source, const source_parts& parts) {
    PDFVersion seen;
    if (parse_pdf_version(source.getPDFVersion(), seen)) version_.updateIfGreater(seen);
    auto stated = parts["/Version"];
    if (stated.isName() && parse_pdf_version(stated.getName(), seen)) version_.updateIfGreater(seen);
    auto extensions = parts["/Extensions"];
    if (!extensions.isNull()) add_extensions(merged, source, extensions, extensions_);
}

PDFVersion highest_version::finish(QPDF& merged) {
    PDFVersion result = version_;
    // The writer records Adobe's level again, with the base version it is given.
    if (auto adobe = extensions_.find("/ADBE"); adobe != extensions_.end()) {
        PDFVersion base(1, 7);
        auto stated = adobe->second.getKey("/BaseVersion");
        // A missing or unparsable base leaves 1.7 in place. With base 1.7, level 3 gives 1.7
        // extension level 3, which raises a result of 1.6 but not one of 2.0.
        if (stated.isName()) parse_pdf_version(stated.getName(), base);
        long long level = level_of(adobe->second);
        if (level > 0 && level <= std::numeric_limits<int>::max())
            result.updateIfGreater(PDFVersion(base.getMajor(), base.getMinor(), static_cast<int>(level)));
    }
    if (extensions_.empty()) return result;
    auto extensions = QPDFObjectHandle::newDictionary();
    for (auto& [prefix, extension] : extensions_) extensions.replaceKey(prefix, extension);
    merged.getRoot().replaceKey("/Extensions", extensions);
    return result;
}

}  // namespace sheaf
