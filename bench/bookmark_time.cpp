// Time of the bookmark pass alone, on a merge.pdf already written. Run by hand:
//   bookmark_time <folder> <entries>
// adds <entries> top-level items spread over the pages of <folder>/merge.pdf
// and writes <folder>/merge_bookmark.pdf, printing the wall time in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bookmarks/bookmark_pass.h"
#include "shared/run_settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bookmark_time <folder> <entries>\n");
        return 2;
    }
    sheaf::new_path = argv[1];
    int entries = std::atoi(argv[2]);
    for (int i = 0; i < entries; ++i) sheaf::tocs.push_back({1, "第" + std::to_string(i + 1) + "份", 1 + i});
    auto start = std::chrono::steady_clock::now();
    try {
        sheaf::add_page_index();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
}
