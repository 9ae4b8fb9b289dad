#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <qpdf/QPDF.hh>

namespace sheaf {

// How long the large streams of the sources were (their pages' contents, and
// the images and font files named in their resources), by the copies that stand for them in
// the merged document. QPDF does not keep a copied stream's length, and
// without it every stream with the same dictionary as another (every page
// of a scan) would be read to learn that it has no equal.
class stream_lengths {
  public:
    // Notes the lengths of `source`'s streams, once its pages are in `merged`.
    void add_source(QPDF& merged, QPDF& source);
    // The length noted for `copy`, or -1.
    long long of(QPDFObjGen copy) const;

  private:
    void note(QPDF& merged, QPDFObjectHandle stream, std::unordered_set<std::uint64_t>& seen);
    std::unordered_map<std::uint64_t, long long> lengths_;
};

// Makes every user of an object reached from a page's /Resources and
// /Contents, from its annotations' appearances (/AP) and from the form's
// resources (/AcroForm /DR) point at one copy when other copies are
// identical: streams with the same raw (still encoded) bytes and the same
// dictionary, and the dictionaries and arrays they hang from (fonts, font
// descriptors, colour spaces, graphics states, patterns, form XObjects),
// with references compared by what they point to, bottom-up. Streams are
// never decoded. Objects whose identity matters are never merged: pages,
// annotations, form fields, optional content, structure, file spec
// dictionaries, and objects in a reference cycle. The copies left without
// users are not written. Streams copied from sources are read from those
// sources' files. Stops at an object that cannot be read, keeping what it
// has shared until then.
void share_identical_objects(QPDF& merged, const stream_lengths& lengths);

}  // namespace sheaf
