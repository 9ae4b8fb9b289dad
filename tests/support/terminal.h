#pragma once
// The sheaf binary on a pseudo-terminal, as a user at a shell runs it.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace fixtures {

struct terminal_session {
    int master = -1;
    pid_t pid = -1;  // the program, or the small job-control shell around it
    std::string screen;

    // Reads what the program shows until `text` appears (or the program ends).
    bool wait_for(const std::string& text);
    // Collects the rest of the screen until the process ends; kills it after 60 s.
    bool wait_for_exit(int& status);
    void type(const std::string& keys);
    // Whether the terminal echoes what is typed, as set right now.
    bool echo_on() const;
    terminal_session() = default;
    terminal_session(terminal_session&& other) noexcept;
    terminal_session& operator=(terminal_session&&) = delete;
    ~terminal_session();
};

// Starts the program on a new terminal in `cwd`. With `job_control`, a small
// shell runs it as its foreground job: Ctrl-Z then stops the program (a
// session leader alone would ignore it), the shell prints "[stopped]", and
// typing "fg" and Enter continues the job. When the program ends the shell
// prints "[exit N]" and ends with the same status.
terminal_session start_on_terminal(const std::filesystem::path& cwd, bool job_control = false);

}  // namespace fixtures
