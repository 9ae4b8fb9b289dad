// libFuzzer target: one PDF, from the fuzzer's bytes, through a whole run
// without the console: read as two sources, one after the other, so that
// what joins parts of several sources (renamed attachments, roles, classes
// and IDs, shifted parent-tree keys) meets what the fuzzer made; their pages
// and outlines appended to the merged document, merge.pdf written, then the
// bookmark pass on it. A failure with its line is a fine ending; a crash, a sanitizer
// report, a hang or a runaway allocation is a finding. Files go to a scratch
// folder of the fuzzer's own (on /dev/shm where there is one, so the syncs
// of the outputs cost nothing).
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "shared/failure.h"
#include "shared/run_settings.h"
#include "shared/scratch.h"

namespace fs = std::filesystem;

namespace {

struct input {
    const uint8_t* data;
    size_t size;
};

fs::path scratch_root() {
    static fs::path root = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path r = base / ("sheaf-fuzz-" + std::to_string(getpid()));
        fs::create_directories(r / "in/1");
        fs::create_directories(r / "in/2");
        fs::create_directories(r / "out");
        fs::current_path(r);  // the scratch folder "temp" goes here too
        return r;
    }();
    return root;
}

void one_run(const input& in) {
    fs::path root = scratch_root();
    for (const char* name : {"in/1/source.pdf", "in/2/source.pdf"}) {
        if (std::FILE* f = std::fopen((root / name).c_str(), "wb")) {
            std::fwrite(in.data, 1, in.size, f);
            std::fclose(f);
        }
    }
    fs::remove(root / "out/merge.pdf");
    fs::remove(root / "out/merge_bookmark.pdf");
    sheaf::path = (root / "in").string();
    sheaf::new_path = (root / "out").string();
    sheaf::pwd = "fuzz";
    try {
        sheaf::scratch_space scratch;
        sheaf::add_pdf();
        sheaf::add_page_index();
    } catch (const std::exception&) {
        // The run's one line: an expected ending for a damaged file.
    }
}

void* run_on_thread(void* arg) {
    one_run(*static_cast<input*>(arg));
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program's own large stack (platform/crash_guard.h), without its
    // signal handler: the sanitizers report crashes here.
    input in{data, size};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t(1) << 30);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_on_thread, &in) == 0) {
        pthread_join(thread, nullptr);
    } else {
        one_run(in);
    }
    pthread_attr_destroy(&attr);
    return 0;
}
