#pragma once
// merge_bookmark.pdf begun by the merge pass: merge.pdf's bytes, written a
// second time while merge.pdf itself was written, so the bookmark pass only
// appends its update instead of copying the whole file.
#include <string>

#include "platform/file_stamp.h"
#include "platform/files.h"

namespace sheaf {

struct bookmark_base {
    explicit bookmark_base(const std::string& final_path) : output(final_path) {}

    platform::pending_output output;
    // merge.pdf as the merge pass left it. The base holds the same bytes
    // only while merge.pdf is still that file, unchanged.
    platform::file_stamp merged;
};

}  // namespace sheaf
