#pragma once
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

#include "merge/handle_input.h"
#include "platform/files.h"

namespace sheaf {

// A source's document and the handle it is read through, which has to stay
// open as long as the document, or any copy of its streams, is read.
struct source_document {
    std::shared_ptr<QPDF> doc;
    platform::source_file file;
};

// Reads the source at `source_path` (bare name `name`) through `file`, its
// open handle, and through the pass's `buffer`. A protected source is replaced here by its unprotected copy in
// the scratch folder: the returned handle is then the copy's, and the
// source's own is closed. Throws sheaf::failure.
source_document read_source(const std::string& name, const std::string& source_path, platform::source_file file,
                            source_read_buffer& buffer);

}  // namespace sheaf
