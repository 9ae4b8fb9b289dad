#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <qpdf/QPDF.hh>

namespace sheaf {

// A table by object of the merged document. QPDF numbers the objects it
// makes from 1 up, with generation 0: a vector by number finds one in a
// single memory access, where a hash table over a walk of every object took
// several, mostly missing the cache. Any other generation goes to a map.
template <class T>
class by_object {
  public:
    T* find(QPDFObjGen og) {
        if (!numbered(og)) {
            auto found = others_.find(key(og));
            return found == others_.end() ? nullptr : &found->second;
        }
        auto n = std::size_t(og.getObj());
        return n < numbered_.size() && numbered_[n] ? &*numbered_[n] : nullptr;
    }
    const T* find(QPDFObjGen og) const { return const_cast<by_object*>(this)->find(og); }
    bool contains(QPDFObjGen og) const { return find(og) != nullptr; }

    // The entry for `og`, made with `value` if there is none yet.
    T& insert(QPDFObjGen og, T value) {
        if (!numbered(og)) return others_.try_emplace(key(og), std::move(value)).first->second;
        auto n = std::size_t(og.getObj());
        if (n >= numbered_.size()) numbered_.resize(std::max(n + 1, 2 * numbered_.size()));
        if (!numbered_[n]) numbered_[n] = std::move(value);
        return *numbered_[n];
    }

  private:
    static bool numbered(QPDFObjGen og) { return og.getGen() == 0 && og.getObj() >= 0; }
    static std::uint64_t key(QPDFObjGen og) {
        return (std::uint64_t(std::uint32_t(og.getObj())) << 32) | std::uint32_t(og.getGen());
    }
    std::vector<std::optional<T>> numbered_;
    std::unordered_map<std::uint64_t, T> others_;
};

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
    by_object<long long> lengths_;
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
