#pragma once

namespace sheaf {

// Writes "merge_bookmark.pdf" beside "merge.pdf" in new_path: the merged
// document with one top-level bookmark per entry of tocs, after the outline
// it already has. "merge.pdf" is only read. Throws sheaf::failure.
void add_page_index();

}  // namespace sheaf
