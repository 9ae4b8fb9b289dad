#include "app/run.h"

#include <optional>
#include <string>

#include "bookmarks/bookmark_pass.h"
#include "merge/merge_pass.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/failure.h"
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
    if (!answer) throw failure("输入已结束，未得到回答");
    return *answer;
}

}  // namespace

void run() {
    path = ask("请输入需要合并的文件夹");
    new_path = ask("请输入合并后的文件夹");
    pwd = ask("请输入pdf密码 无加密可以随便填", true);

    if (!platform::exists(new_path)) platform::create_folders(new_path);
    prepare_scratch();

    add_page_index(add_pdf());

    clean_scratch();
}

}  // namespace sheaf
