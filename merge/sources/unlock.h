#pragma once
// Protected sources, once opened with the run's password, are copied,
// decrypted, into the scratch folder, where the merge reads them instead.
#include <string>

#include <qpdf/QPDF.hh>

#include "shared/scratch_copy.h"

namespace sheaf {

// Writes an unencrypted copy of `doc`, the protected source with bare name
// `name` opened with its password, into the scratch folder and returns the
// copy, vanishing where it can be when `vanishing`. Throws sheaf::failure.
written_copy write_unlocked_copy(QPDF& doc, const std::string& name, bool vanishing);

}  // namespace sheaf
