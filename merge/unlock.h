#pragma once
// Protected sources: opened with the run's password and copied, decrypted,
// into the scratch folder, where the merge reads them instead.
#include <string>

namespace sheaf {

// Opens the source at `source_path` (bare name `name`) with the typed password
// `pwd`, writes an unencrypted copy of it into the scratch folder and returns
// the copy's path. Throws sheaf::failure when no form of the password opens it.
std::string unlock_to_scratch(const std::string& name, const std::string& source_path);

}  // namespace sheaf
