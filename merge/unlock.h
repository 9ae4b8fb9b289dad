#pragma once
// Protected sources, once opened with the run's password, are copied,
// decrypted, into the scratch folder, where the merge reads them instead.
#include <string>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Writes an unencrypted copy of `doc`, the protected source with bare name
// `name` at `source_path` opened with its password, into this run's folder
// of copies in the scratch folder and returns the copy's path. Throws
// sheaf::failure; a copy that cannot be written completely is removed.
std::string write_unlocked_copy(QPDF& doc, const std::string& name, const std::string& source_path);

}  // namespace sheaf
