/*
 * Picks the message for an unreadable source from a single read at offset 0.
 */
#include "merge/sources/source_problem.h"

#include <string_view>

namespace sheaf {

message unreadable_source(platform::source_view handle) {
    char start[1024];
    std::int64_t n = handle.read_at(0, start, sizeof start);
    if (n < 0) return message::source_damaged;
    if (n == 0) return message::source_empty;
    // Only the n bytes read are searched; the rest of the buffer is uninitialised.
    if (std::string_view(start, static_cast<std::size_t>(n)).find("%PDF-") == std::string_view::npos)
        return message::source_not_pdf;
    return message::source_damaged;
}

}  // namespace sheaf
