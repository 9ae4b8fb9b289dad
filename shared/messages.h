#pragma once
// Every line a user is shown when a run ends early, worded in one place.
// A new kind of line: a name in `message` (before `unexpected`, which stays
// last) and its words at the same place in the table in messages.cpp. Paths always show in 「」, so blanks at either end are
// visible, followed by the absolute path when the path was relative.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace sheaf {

enum class message {
    answer_missing,
    input_empty,
    input_not_found,
    input_is_file,
    input_unreadable,
    output_empty,
    output_is_file,
    output_not_created,
    scratch_not_created,
    folder_unreadable,
    source_not_regular,
    source_not_opened,
    source_empty,
    source_not_pdf,
    source_damaged,
    source_incomplete,
    source_too_deep,
    password_wrong,
    copy_not_created,
    copy_not_written,
    copy_not_opened,
    repaired_copy_not_written,
    pages_not_copied,
    file_not_written,
    file_not_copied,
    folder_not_created,
    merged_not_opened,
    merged_not_read,
    bookmarks_not_added,
    answer_not_text,
    output_not_writable,
    source_changed,
    out_of_memory,
    source_out_of_memory,
    nothing_found,
    nothing_found_other_case,
    unexpected,
};

// The questions, and what a window of its own asks before it closes after a failure.
inline constexpr const char* ask_input_folder = "请输入需要合并的文件夹";
inline constexpr const char* ask_output_folder = "请输入合并后的文件夹";
inline constexpr const char* ask_password = "请输入pdf密码 无加密可以随便填";
inline constexpr const char* press_enter_to_close = "按回车键关闭窗口";

// The console window's title while a run works (shared/progress.h).
std::string progress_finding();
std::string progress_opening(std::size_t number, std::size_t total);
std::string progress_merging(std::size_t number, std::size_t total);
// A `percent` below 0: how much is written is not known.
std::string progress_writing(const std::string& file_name, int percent = -1);

// Ends the run (throws sheaf::failure) with the line for `what` about `path`,
[[noreturn]] void fail(message what, const std::string& path = {});
// followed by the system's reason, in Chinese,
[[noreturn]] void fail(message what, const std::string& path, const platform::system_error& why);
// or followed by a library's own reason in brackets, for whoever can read it.
[[noreturn]] void fail(message what, const std::string& path, const std::string& library_reason);

// or with `number` where its wording has {n}.
[[noreturn]] void fail_with_number(message what, const std::string& path, std::size_t number);

// The line for `what`, as fail() words it.
std::string line(message what, const std::string& path = {}, const platform::system_error& why = {},
                 const std::string& library_reason = {});

// The line for `what`, as fail_with_number() words it.
std::string line_with_number(message what, const std::string& path, std::size_t number);

// The line for a failed file-system operation, after the operation.
std::string line(const platform::operation_failed& e);

// The system's reason in Chinese: the system's own text, in brackets, only
// for the errors no Chinese wording covers.
std::string reason_text(const platform::system_error& why);

}  // namespace sheaf
