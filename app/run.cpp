#include "app/run.h"

#include <optional>
#include <string>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/messages.h"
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
    return *answer;
}

// Creates the output folder when nothing is there. A file in its place ends
// the run now, not after a merge that could take minutes.
void prepare_output_folder() {
    if (new_path.empty()) fail(message::output_empty);
    if (platform::exists(new_path)) {
        if (!platform::is_folder(new_path)) fail(message::output_is_file, new_path);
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
    prepare_scratch();

    add_page_index(add_pdf());

    clean_scratch();
}

}  // namespace sheaf
