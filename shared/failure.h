#pragma once
// The one way a run ends early: a line for the user, printed by the entry
// point. The lines are worded in shared/messages.h.
#include <stdexcept>
#include <string>

namespace sheaf {

struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace sheaf
