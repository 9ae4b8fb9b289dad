// sheaf: merges every PDF under a folder into one, with a bookmark per source.
#include <cstdlib>
#include <exception>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/scratch.h"

namespace {

// One line; a run that ends early also says where its scratch copies were left.
void report(const std::string& line) {
    std::string note = sheaf::scratch_files_note();
    sheaf::platform::write_error_line(note.empty() ? line : line + "；" + note);
}

}  // namespace

namespace {

// glibc hands big blocks (stream buffers, deflate state) back to the system
// on every free and trims the heap again and again; each round trip costs a
// page fault storm and a TLB flush. Keep them in the process instead. Both
// values are set: a trim threshold alone freezes the mmap threshold.
void tune_allocator() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

}  // namespace

int main() {
    tune_allocator();
    sheaf::platform::raise_open_file_limit();
    try {
        sheaf::run();
    } catch (const sheaf::failure& e) {
        report(std::string("sheaf: ") + e.what());
        return 1;
    } catch (const std::exception& e) {
        report(std::string("sheaf: 意外错误: ") + e.what());
        return 1;
    } catch (...) {
        report("sheaf: 意外错误");
        return 1;
    }
    return 0;
}
