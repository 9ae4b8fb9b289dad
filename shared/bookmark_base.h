#pragma once
// merge_bookmark.pdf begun by the merge pass: merge.pdf's bytes, written a
// second time while merge.pdf itself was written, so the bookmark pass only
// appends its update instead of copying the whole file.
#include <string>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/files.h"
#include "shared/page_target.h"

namespace sheaf {

struct bookmark_base {
    explicit bookmark_base(const std::string& final_path) : output(final_path) {}

    platform::pending_output output;
    // merge.pdf as the merge pass left it. The base holds the same bytes
    // only while merge.pdf is still that file, unchanged.
    platform::file_stamp merged;
    // Where each entry of tocs lands in that merge.pdf, as the merge pass
    // wrote it; empty when it could not tell.
    std::vector<page_target> landings;
};

}  // namespace sheaf
