// Wall time of each pass of one whole run, in one process as sheaf runs them.
// Run by hand:
//   pass_times <input folder> <output folder>
// prints "merge <s> bookmark <s> share <bookmark/merge>".
#include <chrono>
#include <cstdio>
#include <exception>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "platform/files.h"
#include "shared/run_settings.h"
#include "shared/scratch.h"

// Linked with jemalloc and set up as sheaf is (app/main.cpp).
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pass_times <input folder> <output folder>\n");
        return 2;
    }
    sheaf::platform::raise_open_file_limit();
    sheaf::path = argv[1];
    sheaf::new_path = argv[2];
    using clock = std::chrono::steady_clock;
    try {
        if (!sheaf::platform::exists(sheaf::new_path)) sheaf::platform::create_folders(sheaf::new_path);
        sheaf::scratch_space scratch;
        auto start = clock::now();
        auto base = sheaf::add_pdf();
        auto merged = clock::now();
        sheaf::add_page_index(std::move(base));
        auto done = clock::now();
        std::chrono::duration<double> merge = merged - start, bookmark = done - merged;
        std::printf("merge %.3f bookmark %.3f share %.3f\n", merge.count(), bookmark.count(),
                    bookmark.count() / merge.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pass_times: %s\n", e.what());
        return 1;
    }
}
