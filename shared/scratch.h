#pragma once
// The scratch folder "temp" in the working directory, and the files this run put there.
#include <string>

namespace sheaf {

inline constexpr const char* scratch_dir = "temp";

// Creates "temp", owner-only, when nothing exists at that path, and
// remembers that this run made it. An existing one keeps what it holds,
// except the folders of decrypted copies that killed runs left there.
void prepare_scratch();

// This run's own folder for decrypted copies inside "temp", made on first
// use. Throws sheaf::failure.
std::string scratch_copy_folder();

// Records a file this run is writing into the scratch folder, so that the
// cleanup removes it, also when the run is interrupted.
void remember_scratch_file(const std::string& file);

// Removes a recorded file at once (a copy that could not be completed).
void drop_scratch_file(const std::string& file) noexcept;

// Removes the recorded files and this run's folder of copies, then "temp"
// itself if this run created it and nothing else is left in it. Never
// touches anything else. Runs however the run ends: decrypted copies of
// protected documents must not outlive it.
void clean_scratch() noexcept;

}  // namespace sheaf
