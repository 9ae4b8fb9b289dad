#pragma once
// Reading a stream's decoded data that a hostile file can make huge: a
// megabyte of compressed zeros inflates to a gigabyte. The data is taken
// piece by piece and the reading stops once past a limit.
#include <cstddef>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace sheaf {

// The most of a metadata stream (or an output intent's colour profile) the
// merge reads, decoded; real ones are a few kilobytes to a few megabytes.
inline constexpr std::size_t metadata_limit = std::size_t(16) << 20;

struct bounded_data {
    std::string bytes;     // all of it, when read
    bool read = false;     // decoded to the end within the limit
    bool too_long = false; // more than the limit: the reading stopped there
};

// `stream`'s data with every filter QPDF knows undone, as QPDF's writer
// undoes them for a metadata stream.
bounded_data read_bounded(QPDFObjectHandle stream, std::size_t limit);

}  // namespace sheaf
