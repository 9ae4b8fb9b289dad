#pragma once
// Copies that stand in for sources in the merge, decrypted or repaired:
// new files in the scratch folder, readable by their owner only.
#include <cstdio>
#include <string>

#include "platform/system_error.h"
#include "shared/messages.h"

namespace sheaf {

struct scratch_copy {
    std::FILE* file = nullptr;  // open for writing until finished or discarded
    std::string path;
};

// A new file in this run's folder of copies inside the scratch folder, named
// after the source (bare name `name`), or "<stem> (2).pdf" and so on for a
// same-named source from another subfolder. Recorded for the cleanup at
// once. Throws sheaf::failure.
scratch_copy create_scratch_copy(const std::string& name);

// Closes and removes a copy that is not wanted after all.
void discard_scratch_copy(scratch_copy& copy);

// Closes the copy, which stays for the scratch cleanup. When writing it
// failed or closing it fails, removes it and ends the run with the line for
// `what`: with the system's reason when the system refused a write (the
// writer's `write_error`, or the one the file's error flag tells of), else
// with the library's `library_reason`.
void finish_scratch_copy(scratch_copy& copy, message what, const std::string& library_reason,
                         platform::system_error write_error = {});

}  // namespace sheaf
