#pragma once
// Protected sources, once opened with the run's password, are copied,
// decrypted, into the scratch folder, where the merge reads them instead.
#include <string>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Writes an unencrypted copy of `doc`, the protected source with bare name
// `name` opened with its password, into the scratch folder and returns the
// copy's path. Throws sheaf::failure.
std::string write_unlocked_copy(QPDF& doc, const std::string& name);

}  // namespace sheaf
