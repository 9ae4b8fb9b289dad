#pragma once
// Sources that QPDF cannot read, or reads only in part, are read with MuPDF,
// which rebuilds files whose cross-reference data is missing or broken that
// QPDF gives up on. MuPDF writes what it reads into a fresh, unencrypted copy
// in the scratch folder, where the merge reads the source instead.
#include <string>

#include "platform/files.h"
#include "shared/scratch_copy.h"

namespace sheaf {

struct rescue_result {
    enum { copied, unreadable, password_refused } outcome;
    written_copy copy;   // when copied
    std::string reason;  // MuPDF's, when unreadable
};

// Reads the source behind `source` (its open handle; bare name `name`) with
// MuPDF, with each form of the typed password when it is protected, and
// writes it into a new copy in the scratch folder, vanishing where it can be
// when `vanishing`. Throws sheaf::failure only when the copy cannot be made.
rescue_result rescue_to_scratch(const std::string& name, platform::source_view source, bool vanishing);

}  // namespace sheaf
