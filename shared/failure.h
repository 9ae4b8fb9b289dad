#pragma once
// The one way a run ends early: a line for the user, printed by the entry point.
#include <stdexcept>
#include <string>

namespace sheaf {

struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<what>: <path>" with an optional reason from the library or the system.
[[noreturn]] void fail(const std::string& what, const std::string& path, const std::string& reason = {});

}  // namespace sheaf
