#pragma once
#include <memory>
#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

#include "platform/files.h"

namespace sheaf {

// The read buffer of one merge pass. The merge reads one source at a time
// (its objects, then at write time its streams), so one buffer serves all
// the sources of the pass: thousands of open sources cost no buffer each.
struct source_read_buffer {
    std::vector<char> bytes = std::vector<char>(std::size_t(1) << 17);
    const InputSource* owner = nullptr;  // the reader whose bytes it holds
    qpdf_offset_t start = 0;
    std::size_t length = 0;
};

// QPDF's reader for a source's open handle. It keeps the position itself and
// reads at an offset through `buffer`, which must outlive it: QPDF's own file
// reader asks the C library for the position on every call, a system call
// each time. The handle stays owned by the caller and must stay open as long
// as the document, or any copy of its streams, is read.
std::shared_ptr<InputSource> input_from_handle(const std::string& description, platform::source_view handle,
                                               source_read_buffer& buffer);

}  // namespace sheaf
