#pragma once
// PDF/A stays PDF/A: when every source declares the same part and
// conformance, with the same output intent, the merged document keeps the
// declaration (the first source's document metadata and output intent).
// Otherwise its metadata claims no PDF/A. Output intent profiles are
// compared by what they describe, not by when they were written.
#include <optional>
#include <string>

#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"
namespace sheaf {

// A PDF/A declaration as the document metadata (XMP) states it: pdfaid:part
// and pdfaid:conformance; empty when there is none.
struct pdfa_claim {
    std::string part, conformance;
    bool operator==(const pdfa_claim& other) const { return part == other.part && conformance == other.conformance; }
};

// The declaration in `xmp`, the text of a document metadata stream.
pdfa_claim pdfa_claim_of(const std::string& xmp);

// The declaration of `doc`'s document metadata.
pdfa_claim pdfa_claim_in(QPDF& doc);

// `xmp` without the pdfaid properties.
std::string without_pdfa_claim(const std::string& xmp);

class pdfa_merge {
  public:
    explicit pdfa_merge(QPDF& merged) : merged_(merged) {}

    // Called once per source, in order, while the source is open.
    void add_source(QPDF& source, const source_parts& parts);

    // Run once document_parts has given the merged catalog the first
    // source's /Metadata: takes the PDF/A claim out of the metadata unless
    // every source made the same one. Returns the lowest version the claim's
    // part allows when the claim stays.
    std::optional<PDFVersion> finish();

  private:
    void take_source(QPDF& source, const source_parts& parts);

    QPDF& merged_;
    bool first_ = true;
    bool all_agree_ = true;
    pdfa_claim claim_;
    std::optional<std::string> profile_;  // the first source's output intent profile, as it describes
    QPDFObjectHandle intents_;
};

}  // namespace sheaf
