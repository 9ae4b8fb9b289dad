/*
 * Picks the message for a source that could not be read, from its first 1024 bytes.
 */
#include "merge/source_problem.h"

#include <string_view>

namespace sheaf {

message unreadable_source(std::FILE* handle) {
    char start[1024];
    std::size_t n = 0;
    if (std::fseek(handle, 0, SEEK_SET) == 0) n = std::fread(start, 1, sizeof start, handle);
    if (n == 0 && !std::ferror(handle)) return message::source_empty;
    // The marker may follow leading junk; a read error rules this answer out, since the marker may
    // lie in the unread part.
    if (std::string_view(start, n).find("%PDF-") == std::string_view::npos && !std::ferror(handle))
        return message::source_not_pdf;
    return message::source_damaged;
}

}  // namespace sheaf
