#pragma once
#include <cstddef>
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
// With `other_case`, the same walk also counts the files left out only for the
// case of their extension (`a.PDF`, `a.Pdf` for ".pdf"), so that a run that
// finds nothing can say why.
std::pair<std::vector<std::string>, std::vector<std::string>> get_all_file_name(const std::string& file_dir,
                                                                                const std::string& prop,
                                                                                std::size_t* other_case = nullptr);

}  // namespace sheaf
