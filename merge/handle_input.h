#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include <qpdf/InputSource.hh>

namespace sheaf {

// QPDF's reader for a source's open handle. It keeps the position itself and
// reads through one buffer that all sources share, one source at a time:
// QPDF's own file reader asks the C library for the position on every call,
// a system call each time. The handle stays owned by the caller and must
// stay open as long as the document, or any copy of its streams, is read.
std::shared_ptr<InputSource> input_from_handle(const std::string& description, std::FILE* handle);

}  // namespace sheaf
