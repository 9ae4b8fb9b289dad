/*
 * Throws a failure reading "what: path (reason)", without the parentheses when reason is empty.
 */
#include "shared/failure.h"

namespace sheaf {

void fail(const std::string& what, const std::string& path, const std::string& reason) {
    std::string line = what + ": " + path;
    if (!reason.empty()) line += " (" + reason + ")";
    throw failure(line);
}

}  // namespace sheaf
