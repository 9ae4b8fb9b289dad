#pragma once
// What the run is doing, in the console window's title on Windows, so that a
// long run does not look hung; nothing is printed (platform::show_title).
// The counts are cheap enough to call for every source: the title changes a
// few times a second at most, and at once for a new stage.
#include <cstddef>

namespace sheaf {

// The sources are being found.
void show_finding();

// Source `number` of `total` is being opened.
void show_opening(std::size_t number, std::size_t total);

// Source `number` of `total` is being merged.
void show_merging(std::size_t number, std::size_t total);

// `file_name` ("merge.pdf", "merge_bookmark.pdf") is being written,
void show_writing(const char* file_name);
// and `percent` of it is written.
void show_writing(const char* file_name, int percent);

}  // namespace sheaf
