#pragma once
// Makes a part of a source fail inside the merge as if memory ran out, for
// tests that call the merge pass in-process (merge/common/damage.cpp).
namespace sheaf {

// Called with each part's name before the part is carried; null when unset.
extern void (*part_fault)(const char* part);

}  // namespace sheaf
