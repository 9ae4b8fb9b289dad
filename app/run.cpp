#include "app/run.h"

#include <optional>
#include <string>
#include <utility>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/messages.h"
#include "shared/progress.h"
#include "shared/run_settings.h"
#include "shared/scratch.h"

namespace sheaf {

namespace {

std::string ask(const char* prompt, bool secret = false) {
    std::optional<std::string> answer;
    if (secret) {
        answer = platform::read_secret_answer(prompt);
    } else {
        platform::write_prompt(prompt);
        answer = platform::read_answer();
    }
    if (!answer) fail(message::answer_missing);
    // The system would take the text only up to it: a path or a password
    // other than the one typed.
    if (answer->find('\0') != std::string::npos) fail(message::answer_not_text);
    return *answer;
}

// An existing output folder that takes no new file (read-only, or not the
// user's) ends the run now, with a line about writing into it.
void check_writable(const std::string& folder) {
    try {
        platform::run_folder probe = platform::create_run_folder(folder);
        platform::remove_run_folder(probe);
    } catch (const platform::operation_failed& e) {
        fail(message::output_not_writable, folder, e.error);
    }
}

// Creates the output folder when nothing is there. A file in its place ends
// the run now, not after a merge that could take minutes.
void prepare_output_folder() {
    if (new_path.empty()) fail(message::output_empty);
    if (platform::exists(new_path)) {
        if (!platform::is_folder(new_path)) fail(message::output_is_file, new_path);
        check_writable(new_path);
        // What a killed run left there (an output it had not renamed yet) goes now.
        platform::remove_stale_run_folders(new_path);
        return;
    }
    try {
        platform::create_folders(new_path);
    } catch (const platform::operation_failed& e) {
        fail(message::output_not_created, new_path, e.error);
    }
}

}  // namespace

void run() {
    path = ask(ask_input_folder);
    new_path = ask(ask_output_folder);
    pwd = ask(ask_password, true);

    prepare_output_folder();
    // Goes, with everything in it, however the run ends.
    scratch_space scratch;

    auto base = add_pdf();
    show_writing(bookmarked_name);
    add_page_index(std::move(base));
}

}  // namespace sheaf
