#pragma once
#include <string>
#include <utility>
#include <vector>

namespace sheaf {

// The extension of a bare name: from its last dot to the end, provided something
// other than a dot comes before that dot; otherwise empty (no extension).
std::string extension_of(const std::string& name);

// Every file under file_dir whose extension is exactly prop, walking top-down:
// a folder's own files in listing order, then each subfolder's subtree.
// Returns (bare names, paths). A folder that cannot be listed, and a selected
// entry that is not a regular file, end the run (platform::operation_failed,
// sheaf::failure) naming it:
// a merge silently missing sources would pass for a complete one.
std::pair<std::vector<std::string>, std::vector<std::string>> get_all_file_name(const std::string& file_dir,
                                                                                const std::string& prop);

}  // namespace sheaf
