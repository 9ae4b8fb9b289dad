#pragma once
#include <memory>
#include <string>

#include <qpdf/InputSource.hh>

#include "platform/files.h"

namespace sheaf {

// QPDF's reader for a source's open handle. It keeps the position itself and
// reads at an offset: QPDF's own file reader asks the C library for the
// position on every call, a system call each time. Small reads go through a
// buffer of the calling thread's, which all the readers used on that thread
// share: a thread reads one source at a time (its objects, then at write
// time its streams), and thousands of open sources cost no buffer each. A
// reader may move from one thread to another between reads. The handle stays
// owned by the caller and must stay open as long as the document, or any
// copy of its streams, is read.
std::shared_ptr<InputSource> input_from_handle(const std::string& description, platform::source_view handle);

}  // namespace sheaf
