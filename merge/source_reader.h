#pragma once
#include <memory>
#include <optional>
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
    // What `file` is: the source itself, its decrypted copy, or the copy of
    // it that MuPDF wrote because QPDF could not read the source in full.
    enum class origin { source, unlocked_copy, rescued_copy } from = origin::source;
};

// What QPDF made of a source: the document, or why there is none.
struct parse_result {
    std::shared_ptr<QPDF> doc;
    bool password_refused = false;
    std::string damage;  // QPDF's reason when it cannot read the file
};

// The source behind `handle` as QPDF reads it without a password: the first
// step of read_source, which it can be handed. Throws only when memory runs out.
parse_result read_without_password(const std::string& source_path, platform::source_view handle);

// Reads the source at `source_path` (bare name `name`) through `file`, its
// open handle, going on from `first` when read_without_password has been
// done already. A protected source is
// replaced here by its unprotected copy in the scratch folder, and a source
// QPDF cannot read by the copy MuPDF makes of it: the returned handle is then
// the copy's, and the source's own is closed. Throws sheaf::failure when
// neither library can read the source, or the password opens it for neither.
source_document read_source(const std::string& name, const std::string& source_path, platform::source_file file,
                            std::optional<parse_result> first);

// For a source whose pages QPDF could read only in part, as `read` holds it:
// the source read anew through the copy MuPDF makes of it. Ends the run
// naming the source ("无法完整读取") when MuPDF cannot do better.
source_document read_rescued(const std::string& name, const std::string& source_path, source_document read);

}  // namespace sheaf
