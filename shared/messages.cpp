/*
 * Turns a message, a path and an optional system or library reason into one line for the user, and
 * throws it as a failure where the run has to end. The wording comes from a table indexed by the
 * enum's value, so both must keep the same order. The line functions look up the row and hand its
 * text to compose, which puts in the path and adds the reasons; the fail functions throw what they
 * return. Progress texts are put together directly, without the table.
 */
#include "shared/messages.h"

#include <iterator>

#include "platform/files.h"
#include "platform/text.h"
#include "shared/failure.h"

namespace sheaf {

namespace {

// A text without {} drops the path it is given. Only line_with_number fills in {n}; through line
// it would be printed as it stands.
struct wording {
    message what;
    const char* text;     // {} is where the path goes, {n} a number
    bool answer = false;  // the path is an answer as typed: hint at quotation marks
};

// In the order of `message`, one row each (checked below).
constexpr wording table[] = {
    {message::answer_missing, "输入已结束，未得到回答"},
    {message::input_empty, "没有输入需要合并的文件夹（回答为空）"},
    {message::input_not_found, "找不到需要合并的文件夹{}：路径不存在", true},
    {message::input_is_file, "需要合并的文件夹{}是一个文件，不是文件夹", true},
    {message::input_unreadable, "无法读取需要合并的文件夹{}", true},
    {message::output_empty, "没有输入合并后的文件夹（回答为空）"},
    {message::output_is_file, "输出位置{}是一个文件，不是文件夹", true},
    {message::output_not_created, "无法创建输出文件夹{}", true},
    {message::scratch_not_created, "无法在文件夹{}中创建临时文件夹「temp」"},
    {message::folder_unreadable, "无法读取文件夹{}，其中的PDF文件无法合并"},
    {message::source_not_regular, "{}不是普通文件（而是管道、套接字或设备），无法合并"},
    {message::source_not_opened, "无法打开PDF文件{}"},
    {message::source_empty, "无法读取PDF文件{}：文件为空"},
    {message::source_not_pdf, "无法读取PDF文件{}：不是PDF文件"},
    {message::source_damaged, "无法读取PDF文件{}：PDF文件已损坏"},
    {message::source_incomplete, "无法完整读取PDF文件{}"},
    {message::source_too_deep, "PDF文件{}的结构嵌套过深（超过 20000 层），无法合并"},
    {message::password_wrong, "密码错误，无法打开受保护的PDF文件{}"},
    {message::copy_not_created, "无法在临时文件夹中创建未加密的副本{}"},
    {message::copy_not_written, "无法写入未加密的副本{}"},
    {message::copy_not_opened, "无法打开未加密的副本{}"},
    {message::repaired_copy_not_written, "无法写入修复的副本{}"},
    {message::pages_not_copied, "无法复制PDF文件{}的页面"},
    {message::file_not_written, "无法写入文件{}"},
    {message::file_not_copied, "无法复制文件{}"},
    {message::folder_not_created, "无法创建文件夹{}"},
    {message::merged_not_opened, "无法打开文件{}"},
    {message::merged_not_read, "无法读取文件{}"},
    {message::bookmarks_not_added, "无法在{}中添加书签"},
    {message::answer_not_text, "回答中含有空字符（\\0），路径和密码中都不能有这个字符"},
    {message::output_not_writable, "无法在输出文件夹{}中写入文件", true},
    {message::source_changed, "PDF文件{}在合并过程中被修改，没有写入任何文件，请在它不再变化后重新合并"},
    {message::out_of_memory, "内存不足"},
    {message::source_out_of_memory, "读取PDF文件{}时内存不足"},
    {message::nothing_found, "在文件夹{}及其子文件夹中没有找到文件名以小写 .pdf 结尾的文件，没有写入任何文件"},
    {message::nothing_found_other_case,
     "在文件夹{}及其子文件夹中没有找到文件名以小写 .pdf 结尾的文件，没有写入任何文件；"
     "有 {n} 个文件的扩展名是 .PDF 等大写形式，要把扩展名改成小写 .pdf 才会合并"},
    {message::unexpected, "意外错误"},
};

// The loop catches swapped or misplaced rows, but a table that merely stops early would pass it.
constexpr bool one_row_each_in_order() {
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (table[i].what != static_cast<message>(i)) return false;
    // Catches rows missing at the end. It counts up to unexpected, which therefore has to stay the
    // enum's last value.
    return std::size(table) == static_cast<std::size_t>(message::unexpected) + 1;
}
static_assert(one_row_each_in_order(), "every message needs its row in the table, in the enum's order");

using platform::trouble;

struct reason {
    trouble kind;
    const char* text;
};

// Searched by kind, so the order is free. A kind without a row falls through to the system's own
// text in reason_text.
const reason reasons[] = {
    {trouble::not_found, "路径不存在"},
    {trouble::access_denied, "没有访问权限"},
    {trouble::not_a_folder, "路径中有一部分是文件，不是文件夹"},
    {trouble::is_a_folder, "这是一个文件夹，不是文件"},
    {trouble::disk_full, "磁盘空间不足"},
    {trouble::file_too_large, "文件太大，超出了所在磁盘允许的大小"},
    {trouble::too_many_open_files, "同时打开的文件过多"},
    {trouble::path_too_long, "路径太长"},
    {trouble::in_use, "文件正被其他程序使用，请关闭该程序后重试"},
    {trouble::read_only, "磁盘是只读的"},
    {trouble::already_exists, "已有同名的文件或文件夹"},
    {trouble::invalid_name, "路径中有不允许使用的字符"},
    {trouble::out_of_memory, "内存不足"},
    {trouble::device_error, "读写磁盘时出错"},
};

// Indexes without a bounds check, relying on the static_assert above.
const wording& words_for(message what) { return table[static_cast<std::size_t>(what)]; }

// 「path」, and the absolute path it stands for when it was relative.
std::string shown(const std::string& path, bool with_absolute = true) {
    // A path "a" that stands for "/x/a" is shown as 「a」（完整路径「/x/a」）; one that is absolute already
    // is shown once.
    std::string text = "「" + platform::readable_name(path) + "」";
    std::string full = with_absolute ? platform::absolute_path(path) : std::string();
    if (!full.empty() && full != path) text += "（完整路径「" + platform::readable_name(full) + "」）";
    return text;
}

// A folder dragged into a console window comes with quotation marks around it.
std::string quotes_hint(const std::string& answer) {
    // The size test comes first: front and back need a non-empty string, and a lone quotation mark
    // would otherwise match itself as a pair.
    if (answer.size() < 2 || answer.front() != answer.back()) return {};
    if (answer.front() != '"' && answer.front() != '\'') return {};
    // Hints only when the path without its marks exists, so that following the advice leads to a
    // real path.
    if (!platform::exists(answer.substr(1, answer.size() - 2))) return {};
    return "；路径两端带有引号，请不带引号重新输入";
}

}  // namespace

// Looks for a fixed wording first and asks the system only when there is none. An empty result
// means there is no reason to show, and compose then leaves out the colon too.
std::string reason_text(const platform::system_error& why) {
    if (why.kind == trouble::none) return {};
    for (const auto& r : reasons)
        if (r.kind == why.kind) return r.text;
    // If the system has no text either, the number remains: code 1234 gives 系统错误［代码 1234］.
    std::string text = platform::system_text(why);
    if (text.empty()) text = "代码 " + std::to_string(why.code);
    return "系统错误［" + text + "］";
}

namespace {

// `text`, the wording of `w` with any number in place, made a whole line.
std::string compose(const wording& w, std::string text, const std::string& path, const platform::system_error& why,
                    const std::string& library_reason) {
    // Where quotation marks are the trouble, the absolute path would only add noise.
    std::string hint = w.answer ? quotes_hint(path) : std::string();
    // Searched before the path or any reason is added, so a "{}" inside those is never taken for
    // the placeholder.
    auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, shown(path, hint.empty()));
    std::string because = reason_text(why);
    if (!because.empty()) text += "：" + because;
    // The hint follows the system's reason and starts with its own "；"; the library's words come
    // last, in brackets.
    text += hint;
    if (!library_reason.empty()) text += "［" + library_reason + "］";
    // Names and a library's words are anyone's bytes: none may drive the terminal.
    return platform::visible_text(text);
}

}  // namespace

std::string line(message what, const std::string& path, const platform::system_error& why,
                 const std::string& library_reason) {
    const wording& w = words_for(what);
    return compose(w, w.text, path, why, library_reason);
}

std::string line_with_number(message what, const std::string& path, std::size_t number) {
    const wording& w = words_for(what);
    std::string text = w.text;
    // The number goes in before compose adds the path, so a folder with "{n}" in its name keeps
    // it. With 3, the text reads 有 3 个文件.
    if (auto at = text.find("{n}"); at != std::string::npos) text.replace(at, 3, std::to_string(number));
    return compose(w, text, path, {}, {});
}

std::string progress_finding() { return "sheaf — 正在查找PDF文件"; }

std::string progress_opening(std::size_t number, std::size_t total) {
    return "sheaf — 正在打开 第 " + std::to_string(number) + "/" + std::to_string(total) + " 个文件";
}

std::string progress_merging(std::size_t number, std::size_t total) {
    return "sheaf — 正在合并 第 " + std::to_string(number) + "/" + std::to_string(total) + " 个文件";
}

// A negative percent means no figure is shown; 0 still gives （0%）.
std::string progress_writing(const std::string& file_name, int percent) {
    std::string text = "sheaf — 正在写入 " + file_name;
    if (percent >= 0) text += "（" + std::to_string(percent) + "%）";
    return text;
}

// Picks the message by the operation that failed and keeps the path and system error the exception
// carries. write_file leaves the switch for the return below it, which also serves any value
// without a case, so a line always comes back.
std::string line(const platform::operation_failed& e) {
    switch (e.op) {
        case platform::operation::create_folder: return line(message::folder_not_created, e.path, e.error);
        case platform::operation::list_folder: return line(message::folder_unreadable, e.path, e.error);
        case platform::operation::copy_file: return line(message::file_not_copied, e.path, e.error);
        case platform::operation::write_file: break;
    }
    return line(message::file_not_written, e.path, e.error);
}

void fail(message what, const std::string& path) { throw failure(line(what, path)); }

void fail(message what, const std::string& path, const platform::system_error& why) {
    throw failure(line(what, path, why));
}

// For reasons a library gives in its own words: no system error is passed, and the text ends up in
// brackets at the end of the line.
void fail(message what, const std::string& path, const std::string& library_reason) {
    throw failure(line(what, path, {}, library_reason));
}

void fail_with_number(message what, const std::string& path, std::size_t number) {
    throw failure(line_with_number(what, path, number));
}

}  // namespace sheaf
