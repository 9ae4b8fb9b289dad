#pragma once
// Attachments of all sources: the /EmbeddedFiles name trees joined, with
// names an earlier source used already made unique, and the catalog's
// associated files (/AF) listed together. A portfolio's embedded documents
// are attachments like any other; its /Collection is not carried over, so
// the merged document opens on its pages rather than as a portfolio of the
// first source's files.
#include <map>
#include <set>
#include <string>

#include <qpdf/QPDF.hh>

#include "merge/common/fresh_names.h"
#include "merge/document/part_table.h"

namespace sheaf {

class merged_attachments {
  public:
    void add(QPDF& merged, QPDF& source, const source_parts& parts);
    void finish(QPDF& merged);

  private:
    void add_file(QPDF& merged, QPDF& source, const std::string& key, QPDFObjectHandle spec);

    std::map<std::string, QPDFObjectHandle> files_;  // name tree key to its file spec dictionary
    std::set<std::string> file_names_;               // names a reader saves the files under
    name_numbers numbers_;                           // of keys and names renamed so far
    QPDFObjectHandle associated_ = QPDFObjectHandle::newArray();
    std::set<QPDFObjGen> associated_seen_;
};

// `name` with " (n)" before its extension: "data.txt", 2 gives "data (2).txt".
std::string numbered_name(const std::string& name, long long n);

}  // namespace sheaf
