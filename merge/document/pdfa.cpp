#include "merge/document/pdfa.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <utility>

#include "merge/common/bounded_read.h"
#include "merge/common/entry.h"

namespace sheaf {

namespace {

const std::string prefix = "pdfaid:";

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A use of `name` (with its prefix) at `at` that starts a property: an
// attribute `name="v"` or an element `<name>v</name>`, not a longer name nor
// a namespace declaration (xmlns:pdfaid).
bool starts_property(const std::string& xmp, std::size_t at, std::size_t length) {
    if (at > 0 && !is_space(xmp[at - 1]) && xmp[at - 1] != '<') return false;
    std::size_t after = at + length;
    return after < xmp.size() && (xmp[after] == '=' || xmp[after] == '>' || is_space(xmp[after]));
}

// The value of property `name`, in either of XMP's two forms.
std::string property(const std::string& xmp, const std::string& name) {
    const std::string full = prefix + name;
    for (std::size_t at = xmp.find(full); at != std::string::npos; at = xmp.find(full, at + 1)) {
        if (!starts_property(xmp, at, full.size())) continue;
        std::size_t after = at + full.size();
        while (after < xmp.size() && is_space(xmp[after])) ++after;
        if (after >= xmp.size()) break;
        if (xmp[after] == '>') return trimmed(xmp.substr(after + 1, xmp.find('<', after) - after - 1));
        if (xmp[after] != '=') continue;
        std::size_t quote = xmp.find_first_of("\"'", after);
        if (quote == std::string::npos) break;
        std::size_t close = xmp.find(xmp[quote], quote + 1);
        if (close == std::string::npos) break;
        return trimmed(xmp.substr(quote + 1, close - quote - 1));
    }
    return {};
}

// Where the property that starts at `at` ends: past its closing quote or its end tag.
std::size_t property_end(const std::string& xmp, std::size_t at) {
    if (xmp[at] == '<') {
        std::size_t name_end = xmp.find_first_of("> \t\r\n", at);
        std::string end_tag = "</" + xmp.substr(at + 1, name_end - at - 1) + ">";
        std::size_t close = xmp.find(end_tag, at);
        return close == std::string::npos ? std::string::npos : close + end_tag.size();
    }
    std::size_t quote = xmp.find_first_of("\"'", at);
    if (quote == std::string::npos) return quote;
    std::size_t close = xmp.find(xmp[quote], quote + 1);
    return close == std::string::npos ? close : close + 1;
}

// A stream's text, or none when it cannot be read or is too long to read.
std::string stream_text(QPDFObjectHandle stream) { return read_bounded(stream, metadata_limit).bytes; }

// The ICC profile of the PDF/A output intent, which every PDF/A file has;
// none when it is too long to compare.
std::optional<std::string> pdfa_profile(QPDFObjectHandle intents) {
    if (!intents.isArray()) return std::string();
    for (auto& intent : intents.aitems()) {
        if (!intent.isDictionary() || !intent.getKey("/S").isNameAndEquals("/GTS_PDFA1")) continue;
        auto profile = read_bounded(intent.getKey("/DestOutputProfile"), metadata_limit);
        if (profile.too_long) return std::nullopt;
        return std::move(profile.bytes);
    }
    return std::string();
}

}  // namespace

pdfa_claim pdfa_claim_of(const std::string& xmp) {
    if (xmp.find(prefix) == std::string::npos) return {};
    return {property(xmp, "part"), property(xmp, "conformance")};
}

std::string without_pdfa_claim(const std::string& xmp) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = xmp.find(prefix); at != std::string::npos; at = xmp.find(prefix, at + 1)) {
        std::size_t start = at > 0 && xmp[at - 1] == '<' ? at - 1 : at;
        std::size_t name_end = xmp.find_first_of("=> \t\r\n", at);
        if (start < copied || name_end == std::string::npos || !starts_property(xmp, at, name_end - at)) continue;
        std::size_t end = property_end(xmp, start);
        if (end == std::string::npos) break;
        out.append(xmp, copied, start - copied);
        copied = end;
    }
    return out.append(xmp, copied, std::string::npos);
}

void pdfa_merge::add_source(QPDF& source) {
    try {
        take_source(source);
    } catch (const std::exception&) {
        all_agree_ = false;  // a declaration that cannot be read is none
    }
}

void pdfa_merge::take_source(QPDF& source) {
    auto catalog = source.getRoot();
    auto intents = entry(catalog, "/OutputIntents");
    auto metadata = entry(catalog, "/Metadata");
    const bool first = first_;
    if (first) {
        first_ = false;
        if (intents.isArray() && intents.getArrayNItems() > 0)
            intents_ = merged_.copyForeignObject(intents.isIndirect() ? intents : source.makeIndirectObject(intents));
    }
    if (!all_agree_) return;
    // A file without an output intent is no PDF/A file, whatever it says: its metadata is not read.
    pdfa_claim claim = intents.isArray() ? pdfa_claim_of(stream_text(metadata)) : pdfa_claim{};
    std::optional<std::string> profile = claim.part.empty() ? std::string() : pdfa_profile(intents);
    if (first) {
        claim_ = claim;
        profile_ = profile.value_or(std::string());
    }
    all_agree_ = !claim.part.empty() && claim == claim_ && profile && *profile == profile_;
}

void pdfa_merge::finish() {
    auto catalog = merged_.getRoot();
    if (!catalog.hasKey("/OutputIntents") && intents_.isInitialized()) catalog.replaceKey("/OutputIntents", intents_);
    if (all_agree_ && !first_) return;
    auto metadata = catalog.getKey("/Metadata");
    std::string xmp = stream_text(metadata);
    if (pdfa_claim_of(xmp).part.empty()) return;
    // A new stream: the old one may be shared with what the first source's pages use.
    auto updated = merged_.newStream(without_pdfa_claim(xmp));
    updated.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    updated.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    catalog.replaceKey("/Metadata", updated);
}

std::string pdfa_minimum_version(QPDF& merged) {
    auto catalog = merged.getRoot();
    if (!catalog.getKey("/OutputIntents").isArray()) return {};
    pdfa_claim claim = pdfa_claim_of(stream_text(catalog.getKey("/Metadata")));
    if (claim.part.empty()) return {};
    return claim.part == "1" ? "1.4" : "1.7";
}

}  // namespace sheaf
