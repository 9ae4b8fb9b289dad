#pragma once
#include <stdexcept>

#include <qpdf/QPDF.hh>

namespace sheaf {

// A source that QPDF reads only in part: pages it cannot read, or no pages at
// all in a file it had to repair. Nothing of the source is left in the merged
// document when this is thrown.
struct incomplete_source : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Appends every page of `source` to `merged`, in order, with what the pages
// need (content, resources, annotations), and with the source's form fields,
// outline and page labels joined to those of `merged`. Links keep landing on
// the pages of their own source. Returns the number of pages appended.
// Throws incomplete_source when the source's pages cannot all be read.
int append_pages(QPDF& merged, QPDF& source);

}  // namespace sheaf
