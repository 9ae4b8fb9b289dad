#pragma once
// The PDF version a merged document needs: the highest of its sources'
// (header or catalog /Version), with the highest extension level each
// developer prefix of /Extensions reached.
#include <map>
#include <string>

#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>

#include "merge/document/part_table.h"

namespace sheaf {

class highest_version {
  public:
    void add(QPDF& merged, QPDF& source, const source_parts& parts);
    // Puts the extensions into the merged catalog; returns the version the
    // sources need, Adobe's extension level counted on from its base version.
    PDFVersion finish(QPDF& merged);

  private:
    PDFVersion version_{1, 3};
    std::map<std::string, QPDFObjectHandle> extensions_;  // prefix to its highest extension dictionary
};

// "1.7", "/1.7" or "2.0" as a version; false for anything else. A version
// past those readers know (1.0 to 1.7, 2.0) counts as the highest one below
// it: "1.9" as 1.7, "3.0" as 2.0.
bool parse_pdf_version(const std::string& text, PDFVersion& version);

}  // namespace sheaf
