#pragma once
// Console dialogue. Text is UTF-8 inside the program whatever the console uses.
#include <optional>
#include <string>
#include <string_view>

namespace sheaf::platform {

// Writes text to standard output without a line end and flushes it.
void write_prompt(std::string_view text);

// Reads one line from standard input without its line end ("\n" or "\r\n").
// Returns nothing at end of input before any character of the line was read.
std::optional<std::string> read_answer();

// Writes the prompt and reads an answer like read_answer, but a terminal does
// not echo the typed characters: echo is off before the prompt appears. The
// terminal's settings are restored on return, and while the process is
// stopped (Ctrl-Z) on POSIX.
std::optional<std::string> read_secret_answer(std::string_view prompt);

// Gives the terminal its echo back if a secret answer is being read. Safe in
// a signal handler (or a console control handler on Windows).
void restore_console() noexcept;

// Shows `text` as the title of the console window the program runs in, on
// Windows; elsewhere it does nothing (a terminal's title is the user's).
// Prints nothing. The first call keeps the title it replaces, for
// restore_title; once that has run, further calls do nothing.
void show_title(std::string_view text);

// Gives the console window back the title it had before show_title, if that
// changed it. Safe to call more than once, from a console control handler and
// from the crash handler.
void restore_title() noexcept;

// Writes one line to standard error.
void write_error_line(std::string_view text);

// After a failure line: a console window that was opened for this program
// alone (a double click in Explorer) closes the moment the program ends, so
// there the program shows `prompt` and waits for Enter. Nothing happens
// anywhere else: in a terminal or console window the user already had, or
// with redirected input.
void hold_window_after_failure(std::string_view prompt);

}  // namespace sheaf::platform
