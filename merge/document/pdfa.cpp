#include "merge/document/pdfa.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <utility>

#include "merge/common/bounded_read.h"
#include "merge/common/damage.h"
#include "merge/document/part_table.h"
#include "merge/document/pdf_version.h"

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
std::string stream_text(const char* part, QPDFObjectHandle stream) {
    std::string text;
    carry_part(part, [&] { text = read_bounded(stream, metadata_limit).bytes; });
    return text;
}

// An ICC profile as what it describes: its header's creation date and time
// (bytes 24-35) and its profile ID (bytes 84-99, a checksum over the rest with
// the date) say when it was written, and producers stamp them at each export.
// None when the profile cannot be read or is too long to compare.
std::optional<std::string> described_profile(QPDFObjectHandle stream) {
    bounded_data profile;
    carry_part("/OutputIntents", [&] { profile = read_bounded(stream, metadata_limit); });
    if (!profile.read) return std::nullopt;
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{24, 36}, {84, 100}})
        for (std::size_t at = from; at < to && at < profile.bytes.size(); ++at) profile.bytes[at] = 0;
    return std::move(profile.bytes);
}

// The ICC profile of the PDF/A output intent, which every PDF/A file has.
std::optional<std::string> pdfa_profile(QPDFObjectHandle intents) {
    if (!intents.isArray()) return std::nullopt;
    for (auto& intent : intents.aitems())
        if (intent.isDictionary() && intent.getKey("/S").isNameAndEquals("/GTS_PDFA1"))
            return described_profile(intent.getKey("/DestOutputProfile"));
    return std::nullopt;
}

// The lowest version a PDF/A part allows.
std::string minimum_version(const pdfa_claim& claim) {
    if (claim.part == "1") return "1.4";
    return claim.part == "4" ? "2.0" : "1.7";
}

}  // namespace

pdfa_claim pdfa_claim_of(const std::string& xmp) {
    if (xmp.find(prefix) == std::string::npos) return {};
    return {property(xmp, "part"), property(xmp, "conformance")};
}

pdfa_claim pdfa_claim_in(QPDF& doc) {
    auto catalog = doc.getRoot();
    if (!catalog.hasKey("/Metadata")) return {};
    return pdfa_claim_of(stream_text("/Metadata", catalog.getKey("/Metadata")));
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

void pdfa_merge::add_source(QPDF& source, const source_parts& parts) {
    // A declaration that cannot be read is none.
    if (!carry_part("/OutputIntents", [&] { take_source(source, parts); }).carried) all_agree_ = false;
}

void pdfa_merge::take_source(QPDF& source, const source_parts& parts) {
    auto intents = parts["/OutputIntents"];
    auto metadata = parts["/Metadata"];
    const bool first = first_;
    if (first) {
        first_ = false;
        if (intents.isArray() && intents.getArrayNItems() > 0)
            intents_ = merged_.copyForeignObject(intents.isIndirect() ? intents : source.makeIndirectObject(intents));
    }
    if (!all_agree_) return;
    // A file without an output intent is no PDF/A file, whatever it says: its metadata is not read.
    pdfa_claim claim = intents.isArray() ? pdfa_claim_of(stream_text("/Metadata", metadata)) : pdfa_claim{};
    if (claim.part.empty()) {
        all_agree_ = false;
        return;
    }
    auto profile = pdfa_profile(intents);
    if (first) {
        claim_ = claim;
        profile_ = std::move(profile);
        return;
    }
    // A profile that cannot be read, or is over the limit, is the same as no other.
    all_agree_ = claim == claim_ && profile && profile_ && *profile == *profile_;
}

std::optional<PDFVersion> pdfa_merge::finish() {
    auto catalog = merged_.getRoot();
    if (!catalog.hasKey("/OutputIntents") && intents_.isInitialized()) catalog.replaceKey("/OutputIntents", intents_);
    if (all_agree_ && !first_) {
        PDFVersion needed;
        parse_pdf_version(minimum_version(claim_), needed);
        return needed;
    }
    auto metadata = catalog.getKey("/Metadata");
    std::string xmp = stream_text("/Metadata", metadata);
    if (pdfa_claim_of(xmp).part.empty()) return std::nullopt;
    // A new stream: the old one may be shared with what the first source's pages use.
    auto updated = merged_.newStream(without_pdfa_claim(xmp));
    updated.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    updated.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    catalog.replaceKey("/Metadata", updated);
    return std::nullopt;
}

}  // namespace sheaf
