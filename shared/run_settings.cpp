/*
 * Defines the shared run values; both output paths are rebuilt from new_path on each call, never
 * stored.
 */
#include "shared/run_settings.h"

#include "platform/files.h"

namespace sheaf {

std::string path;
std::string new_path;
std::string pwd;
std::vector<toc_entry> tocs;

std::string merged_path() { return platform::join(new_path, merged_name); }

std::string bookmarked_path() { return platform::join(new_path, bookmarked_name); }

}  // namespace sheaf
