#include "merge/scratch_copy.h"

#include <cerrno>

#include "platform/files.h"
#include "shared/scratch.h"

namespace sheaf {

scratch_copy create_scratch_copy(const std::string& name) {
    const std::string folder = scratch_copy_folder();
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    bool short_names = false;  // "2.pdf" once "<stem> (2).pdf" grows too long
    for (int n = 1; n <= 10000; ++n) {
        std::string number = std::to_string(n);
        std::string bare = n == 1 ? name : short_names ? number + ending : stem + " (" + number + ")" + ending;
        std::string path = platform::join(folder, bare);
        // Recorded before it exists: an interrupted run removes it half-written too.
        if (std::FILE* f = create_scratch_file(path)) return {f, path};
        if (errno == ENAMETOOLONG && n > 1 && !short_names) {
            short_names = true;
            --n;
            continue;
        }
        if (errno != EEXIST) fail(message::copy_not_created, path, platform::last_system_error());
    }
    fail(message::copy_not_created, platform::join(folder, name),
         platform::system_error{platform::trouble::already_exists});
}

void discard_scratch_copy(scratch_copy& copy) {
    std::fclose(copy.file);
    copy.file = nullptr;
    drop_scratch_file(copy.path);
}

void finish_scratch_copy(scratch_copy& copy, message what, const std::string& library_reason,
                         platform::system_error write_error) {
    bool refused = write_error.kind != platform::trouble::none;
    auto note = [&] {
        if (!refused) write_error = platform::last_system_error();
        refused = true;
    };
    // A write the system refused (a full disk) reads better as the system's
    // reason than as the library's English one.
    if (std::ferror(copy.file)) note();
    if (std::fflush(copy.file) != 0) note();
    if (std::fclose(copy.file) != 0) note();
    copy.file = nullptr;
    if (refused || !library_reason.empty()) {
        // No truncated copy stays behind.
        drop_scratch_file(copy.path);
        if (refused) fail(what, copy.path, write_error);
        fail(what, copy.path, library_reason);
    }
}

}  // namespace sheaf
