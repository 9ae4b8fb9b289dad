#pragma once
// What the run is doing, in the console window's title on Windows, so that a
// long run does not look hung; nothing is printed (platform::show_title).
#include <cstddef>

namespace sheaf {

// The sources are being found.
void show_finding();

// Source `number` of `total` is being merged. Cheap enough for every source:
// the title changes a few times a second at most.
void show_merging(std::size_t number, std::size_t total);

// `file_name` ("merge.pdf", "merge_bookmark.pdf") is being written.
void show_writing(const char* file_name);

}  // namespace sheaf
