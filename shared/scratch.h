#pragma once
// The scratch folder "temp" in the working directory, and the files this run put there.
#include <string>

namespace sheaf {

inline constexpr const char* scratch_dir = "temp";

// Creates "temp" when nothing exists at that path; remembers whether this run made it.
void prepare_scratch();

// Records a file this run wrote into the scratch folder, so that cleanup removes it.
void remember_scratch_file(const std::string& file);

// For the failure line of a run that ends early and so leaves the recorded
// files behind: where they lie, or "" when there are none.
std::string scratch_files_note();

// Removes the files recorded above, then the folder itself if this run created it
// and nothing else is left in it. Never touches anything else.
void clean_scratch();

}  // namespace sheaf
