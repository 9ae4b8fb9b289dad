#include "merge/document/pdf_version.h"

#include <algorithm>

#include "merge/common/entry.h"
#include "merge/common/foreign_copy.h"

namespace sheaf {

namespace {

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
    if (!number(major) || at >= text.size() || text[at++] != '.' || !number(minor) || at != text.size() || major < 1)
        return false;
    // A version no reader knows counts as the highest known below it.
    if (major > 2 || (major == 2 && minor > 0)) major = 2, minor = 0;
    if (major == 1 && minor > 7) minor = 7;
    version = PDFVersion(major, minor);
    return true;
}

void highest_version::add(QPDF& merged, QPDF& source) {
    PDFVersion seen;
    if (parse_pdf_version(source.getPDFVersion(), seen)) version_.updateIfGreater(seen);
    auto root = source.getRoot();
    auto stated = entry(root, "/Version");
    if (stated.isName() && parse_pdf_version(stated.getName(), seen)) version_.updateIfGreater(seen);
    auto extensions = entry(root, "/Extensions");
    if (extensions.isDictionary()) add_extensions(merged, source, extensions, extensions_);
}

void highest_version::finish(QPDF& merged) {
    auto root = merged.getRoot();
    std::string version;
    int unused = 0;
    version_.getVersion(version, unused);
    if (PDFVersion(1, 3) < version_) root.replaceKey("/Version", QPDFObjectHandle::newName("/" + version));
    if (extensions_.empty()) return;
    auto extensions = QPDFObjectHandle::newDictionary();
    for (auto& [prefix, extension] : extensions_) extensions.replaceKey(prefix, extension);
    root.replaceKey("/Extensions", extensions);
}

}  // namespace sheaf
