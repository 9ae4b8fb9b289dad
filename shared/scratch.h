#pragma once
// The scratch folder "temp" in the working directory, and the files this run put there.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

namespace sheaf {

inline constexpr const char* scratch_dir = "temp";

// The run's scratch space. "temp" is made only when a source needs a copy
// there (a protected or damaged one), so a run that needs none works in a
// folder it cannot write. Whatever way the run ends, the space goes with the
// object: its files, its folder of copies, and then "temp" itself when
// nothing else is left in it, whoever made it. Anything else in "temp" is
// never touched, except the folders of copies that killed runs left there.
class scratch_space {
  public:
    scratch_space();
    ~scratch_space();
    scratch_space(const scratch_space&) = delete;
    scratch_space& operator=(const scratch_space&) = delete;

    // This run's own folder for copies inside "temp", made on first use
    // (and "temp" with it, owner-only, when it is not there). Throws sheaf::failure.
    std::string copy_folder();
    // A new file in the scratch folder, only its owner may read it: recorded
    // before it exists, so that no interruption can leave it behind. nullptr
    // with errno set on failure.
    std::FILE* create_file(const std::string& path);
    // Records a file this run is writing into the scratch folder.
    void remember(const std::string& path);
    // Removes a recorded file at once (a copy that could not be completed).
    void drop(const std::string& path) noexcept;

  private:
    struct file {
        std::string path;
        platform::pending_entry* pending;
    };
    void make_copy_folder();
    void clean() noexcept;

    platform::run_folder copies_;
    platform::pending_entry* pending_scratch_dir_ = nullptr;
    std::vector<file> files_;
};

// The scratch space of the run going on, for the code that writes copies.
// Each throws sheaf::failure when no run is going on.
std::string scratch_copy_folder();
std::FILE* create_scratch_file(const std::string& path);
void remember_scratch_file(const std::string& file);
void drop_scratch_file(const std::string& file) noexcept;

}  // namespace sheaf
