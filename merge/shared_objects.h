#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// Makes every user of an object reached from a page's /Resources point at
// one copy when other copies are identical: streams with the same raw
// (still encoded) bytes and the same dictionary, and the dictionaries and
// arrays they hang from (fonts, font descriptors, colour spaces, graphics
// states, patterns, form XObjects), with references compared by what they
// point to, bottom-up. Streams are never decoded. Objects whose identity
// matters are never merged: pages, annotations, optional content, structure,
// file spec dictionaries, and objects in a reference cycle. The copies left
// without users are not written. Streams copied from sources are read from
// those sources, which must still be open. Stops at an object that cannot
// be read, keeping what it has shared until then.
void share_identical_objects(QPDF& merged);

}  // namespace sheaf
