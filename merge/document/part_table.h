#pragma once
// The document-level parts a merge carries, in one table: where each lives
// in a source, the type it must have, who carries it and from which sources.
// The collectors find their parts through source_parts, the nesting guard
// (merge/sources/nesting_check.cpp) walks what the table says is copied from
// a source, and the tests make their sources from it.
//
// A new part: its row here, then its collector, which takes it from
// source_parts and runs its copy through carry_part (merge/common/damage.h).
// The guard and the tests follow the row.
#include <array>
#include <cstddef>
#include <string_view>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Where a part lives: the catalog, the catalog's /Names dictionary, or the trailer.
enum class part_home { catalog, names, trailer };

// A dictionary is never one of the page tree's: those are the pages' own.
enum class part_type { dictionary, array, stream, name, string };

// Copied: QPDF copies the part, by recursion, so the nesting guard walks it
// first. Read: the collector only reads values from it.
enum class part_use { copied, read };

enum class carried_from { first_source, every_source };

// Who carries a part into the merged document (merge/document/).
enum class carrier { first_source_parts, layers, attachments, version, uri_base, threads, structure, pdfa };

struct document_part {
    std::string_view key;
    part_home home;
    part_type type;
    part_use use;
    carried_from from;
    carrier by;
};

inline constexpr document_part document_parts_carried[] = {
    {"/Info", part_home::trailer, part_type::dictionary, part_use::copied, carried_from::first_source,
     carrier::first_source_parts},
    {"/Metadata", part_home::catalog, part_type::stream, part_use::copied, carried_from::first_source,
     carrier::first_source_parts},
    {"/PageMode", part_home::catalog, part_type::name, part_use::copied, carried_from::first_source,
     carrier::first_source_parts},
    {"/PageLayout", part_home::catalog, part_type::name, part_use::copied, carried_from::first_source,
     carrier::first_source_parts},
    {"/ViewerPreferences", part_home::catalog, part_type::dictionary, part_use::copied, carried_from::first_source,
     carrier::first_source_parts},
    {"/OutputIntents", part_home::catalog, part_type::array, part_use::copied, carried_from::first_source,
     carrier::pdfa},
    {"/OCProperties", part_home::catalog, part_type::dictionary, part_use::copied, carried_from::every_source,
     carrier::layers},
    {"/EmbeddedFiles", part_home::names, part_type::dictionary, part_use::copied, carried_from::every_source,
     carrier::attachments},
    {"/AF", part_home::catalog, part_type::array, part_use::copied, carried_from::every_source, carrier::attachments},
    {"/Extensions", part_home::catalog, part_type::dictionary, part_use::copied, carried_from::every_source,
     carrier::version},
    {"/Version", part_home::catalog, part_type::name, part_use::read, carried_from::every_source, carrier::version},
    {"/URI", part_home::catalog, part_type::dictionary, part_use::read, carried_from::every_source, carrier::uri_base},
    {"/Threads", part_home::catalog, part_type::array, part_use::copied, carried_from::every_source, carrier::threads},
    {"/StructTreeRoot", part_home::catalog, part_type::dictionary, part_use::copied, carried_from::every_source,
     carrier::structure},
    {"/MarkInfo", part_home::catalog, part_type::dictionary, part_use::read, carried_from::every_source,
     carrier::structure},
    {"/Lang", part_home::catalog, part_type::string, part_use::read, carried_from::every_source, carrier::structure},
};

// The fuzz build is C++17 (CMakeLists.txt): there the keys are checked by
// the program's own builds only.
#if defined(__cpp_consteval)
#define SHEAF_CONSTEVAL consteval
#else
#define SHEAF_CONSTEVAL constexpr
#endif

// A row of the table, by its key; a key the table lacks does not compile.
struct part_key {
    std::size_t row;
    SHEAF_CONSTEVAL part_key(const char* key) : row(row_of(key)) {}

  private:
    static SHEAF_CONSTEVAL std::size_t row_of(std::string_view key) {
        for (std::size_t i = 0; i < std::size(document_parts_carried); ++i)
            if (document_parts_carried[i].key == key) return i;
        throw "not a part the merge carries";
    }
};

// Whether `value` has the type `type` asks for.
bool has_type(QPDFObjectHandle& value, part_type type);

// The parts of one source, each found where it lives: null where the source
// has none, or one of another type, which is left out, or one the library
// cannot read, which is left out too. Each is looked up once: a key looked up
// in QPDF 11.3 costs some hundreds of instructions and reference counts, and
// the nesting guard and the collectors ask a source for every part, so the
// catalog and its /Names are found once for all of them.
class source_parts {
  public:
    explicit source_parts(QPDF& source);
    QPDFObjectHandle operator[](part_key key) const { return at(key.row); }
    QPDFObjectHandle operator[](const document_part& part) const {
        return at(static_cast<std::size_t>(&part - document_parts_carried));
    }

  private:
    QPDFObjectHandle at(std::size_t row) const { return values_[row].isInitialized() ? values_[row] : null_; }

    // Each handle copied counts references atomically, which costs more than
    // the lookup itself when the objects were made on the other thread: the
    // parts a source lacks stay uninitialized, and get the null when asked.
    std::array<QPDFObjectHandle, std::size(document_parts_carried)> values_;
    // A null of its own: the nesting guard makes these on the thread that
    // reads ahead while the merge looks entries up on its own, and counting
    // references to the one shared null from both at once costs more than
    // making one.
    QPDFObjectHandle null_;
};

}  // namespace sheaf
