#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Appends every page of `source` to `merged`, in order, with what the pages
// need (content, resources, annotations), and with the source's form fields,
// outline and page labels joined to those of `merged`. Links keep landing on
// the pages of their own source. Returns the number of pages appended.
int append_pages(QPDF& merged, QPDF& source);

}  // namespace sheaf
