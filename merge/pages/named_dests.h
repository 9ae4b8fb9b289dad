#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Rewrites every link on `source`'s pages and every outline item ("go to"
// actions included) whose destination is a name, or a dictionary holding the
// destination in /D, into the explicit destination it stands for in `source`
// itself. Names are per document: two sources may both define "page.1", and
// the merged document cannot hold both, so they must be resolved before the
// pages leave their source. Names that do not resolve stay as they are; links
// to other files keep their names.
void resolve_destinations(QPDF& source);

}  // namespace sheaf
