#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include "merge/common/fresh_names.h"

namespace sheaf {

// A source that QPDF reads only in part: pages it cannot read or copy, or no
// pages at all in a file it had to repair. Nothing of the source is left in
// the merged document when this is thrown.
struct incomplete_source : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The form of the merged document, made when the first source with form
// fields arrives and kept as long as the document is built: it holds the
// field names seen so far, which a fresh helper would have to collect again
// from every page for each source.
class merged_form {
  public:
    explicit merged_form(QPDF& merged) : merged_(merged) {}
    QPDFAcroFormDocumentHelper& helper();
    // Gives the new top-level `fields` whose names the form has already the
    // names QPDF would give them ("name+1", "name+2" ...), counting on from
    // the last one given for that name.
    void rename_clashing(const std::vector<QPDFObjectHandle>& fields);
    // How many entries of the form's list of fields were checked for
    // values QPDF left uninitialized: the list only grows at its end.
    std::size_t fields_checked = 0;

  private:
    QPDF& merged_;
    std::unique_ptr<QPDFAcroFormDocumentHelper> helper_;
    name_numbers numbers_;
};

// Appends every page of `source` to `merged`, in order, with what the pages
// need (content, resources, annotations), and with the source's form fields,
// outline and page labels joined to those of `merged`, whose form is `form`.
// Links keep landing on the pages of their own source. Returns the number of
// pages appended. Throws incomplete_source when QPDF fails on the source
// before all its pages are in, std::bad_alloc when memory runs out. `source` must have passed check_nesting (merge/sources/nesting_check.h):
// the copy walks it by recursion.
int append_pages(QPDF& merged, merged_form& form, QPDF& source);

}  // namespace sheaf
