#pragma once
// What a damaged part of a source becomes: it is left out, and the source
// still merges. Parts are carried once a source's pages are in, so a part the
// library cannot read costs that part only. Two things are no damage and go
// on up: memory running out (the run ends naming the source) and a line this
// program already chose (sheaf::failure).
#include <functional>
#include <string>

namespace sheaf {

// What became of a part: carried, or left out for the damage `reason` names.
struct part_outcome {
    bool carried = true;
    std::string reason;  // the library's words, for a test or a note
};

// Runs `carry`, which carries `part` (a catalog key, or what the step
// shares) of a source into the merged document.
part_outcome carry_part(const char* part, const std::function<void()>& carry);

}  // namespace sheaf
