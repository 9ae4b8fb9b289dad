#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Appends every page of `source` to `merged`, in order, with what the pages
// need (content, resources, annotations). Returns the number of pages appended.
int append_pages(QPDF& merged, QPDF& source);

}  // namespace sheaf
