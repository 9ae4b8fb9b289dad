#include "shared/run_settings.h"

namespace sheaf {

std::string path;
std::string new_path;
std::string pwd;
std::vector<toc_entry> tocs;

}  // namespace sheaf
