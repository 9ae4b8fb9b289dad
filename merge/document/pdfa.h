#pragma once
// PDF/A stays PDF/A: when every source declares the same part and
// conformance, with the same output intent, the merged document keeps the
// declaration (the first source's document metadata and output intent).
// Otherwise its metadata claims no PDF/A.
#include <string>

#include <qpdf/QPDF.hh>

namespace sheaf {

// A PDF/A declaration as the document metadata (XMP) states it: pdfaid:part
// and pdfaid:conformance; empty when there is none.
struct pdfa_claim {
    std::string part, conformance;
    bool operator==(const pdfa_claim& other) const { return part == other.part && conformance == other.conformance; }
};

// The declaration in `xmp`, the text of a document metadata stream.
pdfa_claim pdfa_claim_of(const std::string& xmp);

// `xmp` without the pdfaid properties.
std::string without_pdfa_claim(const std::string& xmp);

class pdfa_merge {
  public:
    explicit pdfa_merge(QPDF& merged) : merged_(merged) {}

    // Called once per source, in order, while the source is open.
    void add_source(QPDF& source);

    // Run after document_parts has given the merged catalog the first
    // source's /Metadata: takes the PDF/A claim out of it unless every
    // source made the same one.
    void finish();

  private:
    void take_source(QPDF& source);

    QPDF& merged_;
    bool first_ = true;
    bool all_agree_ = true;
    pdfa_claim claim_;
    std::string profile_;  // the output intent's ICC profile
    QPDFObjectHandle intents_;
};

// The lowest header version the merged document needs for what its metadata
// declares ("1.7" for PDF/A-2 and later, "1.4" for PDF/A-1), or "".
std::string pdfa_minimum_version(QPDF& merged);

}  // namespace sheaf
