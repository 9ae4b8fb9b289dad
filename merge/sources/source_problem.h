#pragma once
// Why a source QPDF could not read is unreadable, as far as its bytes tell.
#include "platform/files.h"
#include "shared/messages.h"

namespace sheaf {

// Looks at the start of the open file: empty, no PDF header where readers
// look for one (its first 1024 bytes), or a PDF that is damaged.
message unreadable_source(platform::source_view handle);

}  // namespace sheaf
