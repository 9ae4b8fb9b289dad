#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Turns `source`'s signature fields into fields that sign nothing, before
// its pages are copied. A signature covers the bytes of its own file:
// carried into the merged document it describes bytes that are not there,
// and readers report a signed file that has been tampered with. The widgets
// stay, appearance and all, so a seal looks and prints as it did.
void unsign_fields(QPDF& source);

}  // namespace sheaf
