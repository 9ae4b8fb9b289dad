#pragma once

namespace sheaf {

// The whole run: the three questions, the folders, both passes, the cleanup.
// Throws sheaf::failure (or a library's exception) when anything fails.
void run();

}  // namespace sheaf
