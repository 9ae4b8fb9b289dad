#pragma once
// Process-wide values that the run driver sets once and the passes read.
#include <string>
#include <vector>

namespace sheaf {

// The three console answers, UTF-8, exactly as typed (without the line end).
extern std::string path;      // input folder
extern std::string new_path;  // output folder
extern std::string pwd;       // password for protected sources

// The two outputs' names in new_path, and their paths.
inline constexpr const char merged_name[] = "merge.pdf";
inline constexpr const char bookmarked_name[] = "merge_bookmark.pdf";
std::string merged_path();
std::string bookmarked_path();

// One outline entry: level 1 is top level, page is 1-based in the merged document.
struct toc_entry {
    int level = 1;
    std::string title;
    int page = 1;
    // Spelled out for the fuzz build, which compiles as C++17 (CMakeLists.txt).
    bool operator==(const toc_entry& o) const { return level == o.level && title == o.title && page == o.page; }
};

// One entry per merged source, in merge order; filled by the merge pass.
extern std::vector<toc_entry> tocs;

}  // namespace sheaf
