#pragma once

namespace sheaf {

// Merges every ".pdf" under `path`, in walk order, into "merge.pdf" in
// `new_path`, and records one top-level entry per source in `tocs`.
void add_pdf();

}  // namespace sheaf
