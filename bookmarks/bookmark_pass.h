#pragma once

#include <memory>

#include "shared/bookmark_base.h"

namespace sheaf {

// Writes "merge_bookmark.pdf" beside "merge.pdf" in new_path: the merged
// document with one top-level bookmark per entry of tocs, after the outline
// it already has. "merge.pdf" is only read. The update goes after `base`
// (from add_pdf) if it still holds merge.pdf's bytes, else after a copy of
// merge.pdf. Throws sheaf::failure.
void add_page_index(std::unique_ptr<bookmark_base> base = nullptr);

}  // namespace sheaf
