#pragma once
// Test support: small generated PDFs, a throw-away working folder, and the
// real binary run with answers on standard input.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QPDF;

namespace fixtures {

// A PDF whose page i (1-based) shows the text "<label> p<i>".
void make_pdf(const std::filesystem::path& file, const std::string& label, int pages);

// The marker text of every page, in page order ("<label> p<i>"), read back with QPDF.
std::vector<std::string> page_markers(const std::filesystem::path& file);

// The markers make_pdf puts on `pages` pages: "<label> p1", "<label> p2", ...
std::vector<std::string> markers(const std::string& label, int pages);
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts);

// make_pdf's one-page document with `padding` bytes of noise in an image
// its page never draws, stored uncompressed, so that reading and writing it
// take a while; protected with `password` (AES-256) when one is given. The
// noise depends on `label` only: documents of different labels share none.
void make_padded_pdf(const std::filesystem::path& file, const std::string& label, size_t padding,
                     const std::string& password = "");

int page_count(const std::filesystem::path& file);

// `file` read with QPDF, its warnings silenced.
std::shared_ptr<QPDF> read_pdf(const std::filesystem::path& file);

std::string read_file(const std::filesystem::path& file);

// Writes `file` over in place with `bytes` (of its length, as a sync client
// or `rsync --inplace` writes), then puts its modification time back, as
// `cp -p` and `rsync -t` do: its length and times tell nothing.
void rewrite_in_place_keeping_times(const std::filesystem::path& file, const std::string& bytes);
// The names of what `folder` holds; none when it is not there.
std::set<std::string> names_in(const std::filesystem::path& folder);
void write_file(const std::filesystem::path& file, const std::string& bytes);

// A fresh empty folder, removed with everything in it when the object dies.
struct temp_folder {
    std::filesystem::path root;
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    std::filesystem::path operator/(const std::string& rel) const { return root / rel; }
};

struct run_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The sheaf binary under test: SHEAF_BINARY from the environment when set,
// otherwise the one this build made.
std::string sheaf_binary();

// The program that runs the binary (SHEAF_EMULATOR, for instance wine for
// sheaf.exe), or "" when the binary runs by itself.
std::string emulator();

// A relative path as the program under test writes it: with backslashes when
// that is the Windows program.
std::string as_program_writes(const std::string& slashed);

// Runs the sheaf binary in `cwd` with `input` on standard input, through
// `launcher` (a command and its arguments, such as setpriv's) when given.
run_result run_sheaf(const std::filesystem::path& cwd, const std::string& input,
                     const std::vector<std::string>& launcher = {});

// The same in two steps, for a test that acts on the process while it runs.
struct started_run {
    int pid = -1;
    std::unique_ptr<temp_folder> io;  // its standard streams
};
started_run start_sheaf(const std::filesystem::path& cwd, const std::string& input,
                        const std::vector<std::string>& launcher = {});
run_result finish_run(started_run& run);

// A launcher (for start_sheaf) under which the run stops itself (SIGSTOP)
// once the `nth` call `call` on a path holding `path_part` has succeeded:
// see support/stop_at.cpp for the calls. The run is then at that stage for
// certain, however busy the machine.
// `how` may also be "exit" or "crash": the run then ends that way there.
std::vector<std::string> stopping_at(const std::string& call, const std::string& path_part, int nth = 1,
                                     const std::string& how = "stop");
// The same, stopping at each of the `nths` matching calls.
std::vector<std::string> stopping_at_each(const std::string& call, const std::string& path_part,
                                          const std::vector<int>& nths);

// Waits until the started run stops; false if it ended instead.
bool wait_until_stopped(const started_run& run);

// run_sheaf unable to write any file past `limit` bytes: such a write fails
// (EFBIG, as on a full disk) instead of the signal SIGXFSZ killing it.
run_result run_with_file_size_limit(const std::filesystem::path& cwd, const std::string& input,
                                    unsigned long long limit);

// What `command` (run by the shell) prints on standard output, followed by
// its exit status when that is not 0.
std::string command_output(const std::string& command);

// The three answers as lines.
std::string answers(const std::string& in, const std::string& out, const std::string& password = "x");

// What a successful run prints: the three prompts and nothing else.
extern const std::string prompts;

}  // namespace fixtures
