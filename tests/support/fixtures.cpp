/*
 * Generates small PDFs with QPDF, reads documents back as plain strings and numbers, and runs the
 * sheaf binary as a child process whose standard streams are files. A run goes through
 * start_sheaf, then wait_until_stopped if its launcher stops it, then finish_run, which reaps the
 * child and reads what it wrote; run_sheaf joins the first and last step. The launchers built by
 * stopping_at are only words placed before the binary on the command line, acting through
 * environment variables. A started_run owns the folder of its streams, so it must outlive
 * finish_run.
 */
#include "support/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

extern char** environ;

namespace fs = std::filesystem;

namespace fixtures {

// The prompts follow each other without a line break, so they compare byte for byte with captured
// output. The extern declaration in the header is what gives this constant external linkage.
const std::string prompts = "请输入需要合并的文件夹请输入合并后的文件夹请输入pdf密码 无加密可以随便填";

// The label goes unescaped into a PDF string literal, so it must hold no backslash or unbalanced
// parenthesis. With pages at 0 the loop adds nothing and the document has no pages.
void make_pdf(const fs::path& file, const std::string& label, int pages) {
    fs::create_directories(file.parent_path());
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object serves all the pages, instead of a copy in each.
    auto font =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 1; i <= pages; ++i) {
        std::string text = label + " p" + std::to_string(i);
        auto content = QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET\n");
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        auto resources = QPDFObjectHandle::newDictionary();
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        // The false appends the page after the existing ones, which keeps p1, p2, ... in page
        // order.
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    const std::string target = file.string();  // the writer keeps the pointer
    QPDFWriter writer(pdf, target.c_str());
    // A fixed /ID instead of one derived from the time and file name, so the same label and page
    // count give the same bytes again.
    writer.setStaticID(true);
    writer.write();
}

// Must build the same text as make_pdf, since it serves as the expected value for page_markers.
std::vector<std::string> markers(const std::string& label, int pages) {
    std::vector<std::string> m;
    for (int i = 1; i <= pages; ++i) m.push_back(label + " p" + std::to_string(i));
    return m;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// No password is given, so a file that needs one to open makes processFile throw. QPDF loads
// objects on demand, so the file has to stay in place while the returned document is in use.
std::shared_ptr<QPDF> read_pdf(const fs::path& file) {
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    pdf->processFile(file.string().c_str());
    return pdf;
}

std::vector<std::string> page_markers(const fs::path& file) {
    auto pdf = read_pdf(file);
    std::vector<std::string> markers;
    // The shortest run between a parenthesis and its closing one before Tj: "72 720 Td (A p2) Tj
    // ET" gives "A p2".
    static const std::regex shown(R"(\((.*?)\)\s*Tj)");
    for (auto& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
        std::string text;
        // /Contents may be one stream or an array of streams that together make up the page; both
        // are joined into one text before the search.
        for (auto& stream : page.getObjectHandle().getKey("/Contents").isArray()
                                ? page.getObjectHandle().getKey("/Contents").getArrayAsVector()
                                : std::vector<QPDFObjectHandle>{page.getObjectHandle().getKey("/Contents")}) {
            // Decoded data, because the writer compresses streams by default and the pattern would
            // not match compressed bytes.
            auto data = stream.getStreamData();
            text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        std::smatch m;
        // Only the first text shown counts, and a page without one adds an empty string, so the
        // result keeps one entry per page.
        markers.push_back(std::regex_search(text, m, shown) ? m[1].str() : std::string());
    }
    return markers;
}

int page_count(const fs::path& file) { return static_cast<int>(read_pdf(file)->getAllPages().size()); }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, neither opening nor advancing throws: a failure ends the listing with
    // the names found so far. Subfolders are listed by name but not entered.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

temp_folder::temp_folder() {
    std::string templ = (fs::temp_directory_path() / "sheaf-test-XXXXXX").string();
    // mkdtemp replaces the X's inside templ itself, so the string holds the real folder name
    // afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    // A test may have taken rights away from the folder, and without them its entries could not be
    // listed or removed. Only root itself gets them back. Errors go to ec, so the destructor does
    // not throw.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        int status = pclose(p);
        if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
    }
    return out;
}

std::string answers(const std::string& in, const std::string& out, const std::string& password) {
    return in + "\n" + out + "\n" + password + "\n";
}

std::string sheaf_binary() {
    const char* chosen = std::getenv("SHEAF_BINARY");
    // The quoted name is the environment variable, the bare one a macro set by the build. A
    // variable that is set but empty counts as unset.
    return chosen && *chosen ? chosen : SHEAF_BINARY;
}

std::string emulator() {
    const char* chosen = std::getenv("SHEAF_EMULATOR");
    return chosen ? chosen : "";
}

std::string as_program_writes(const std::string& slashed) {
    std::string p = slashed;
    // Having an emulator is what marks the Windows program: "sub/b.pdf" then becomes "sub\b.pdf",
    // and stays as it is otherwise.
    if (!emulator().empty()) std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// The input is known up front, so the standard streams are files in a folder
// of their own: nothing to feed or drain while the program runs.
started_run start_sheaf(const fs::path& cwd, const std::string& input, const std::vector<std::string>& launcher) {
    started_run run;
    run.io = std::make_unique<temp_folder>();
    const fs::path io = run.io->root;
    write_file(io / "in", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the child in the order they were added, so the streams are opened before
    // the folder changes. The program is looked up after that: a relative binary path with a slash
    // in it counts from cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::string binary = sheaf_binary(), runner = emulator();
    // A copy, because argv needs writable pointers, and these strings must stay alive until the
    // spawn call returns. The order is launcher, emulator, binary, so the first one present is the
    // program started, found through PATH.
    std::vector<std::string> words = launcher;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    if (!runner.empty()) argv.push_back(runner.data());
    argv.push_back(binary.data());
    argv.push_back(nullptr);
    int failed = posix_spawnp(&run.pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the check, so the throw below does not leak them.
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + std::string(argv[0]));
    return run;
}

// Waits for the end only: a run that is stopped must be continued or killed first, or this blocks.
// Call it once per run, as waitpid reaps the child. A run killed by signal 9 gives status 137 (128
// + 9).
run_result finish_run(started_run& run) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    int ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {ended, read_file(run.io->root / "out"), read_file(run.io->root / "err")};
}

namespace {

// Builds a command line for env: assignments first, after which start_sheaf adds the program they
// apply to.
std::vector<std::string> stopping_at_calls(const std::string& call, const std::string& path_part,
                                           const std::string& nths, const std::string& how) {
    // AddressSanitizer wants its own library first; the stopper only passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    return {"env",
            std::string("LD_PRELOAD=") + STOP_AT_LIBRARY,
            "SHEAF_STOP_CALL=" + call,
            "SHEAF_STOP_PATH=" + path_part,
            "SHEAF_STOP_NTH=" + nths,
            "SHEAF_STOP_HOW=" + how,
            "ASAN_OPTIONS=" + asan_options};
}

}  // namespace

std::vector<std::string> stopping_at(const std::string& call, const std::string& path_part, int nth,
                                     const std::string& how) {
    return stopping_at_calls(call, path_part, std::to_string(nth), how);
}

std::vector<std::string> stopping_at_each(const std::string& call, const std::string& path_part,
                                          const std::vector<int>& nths) {
    std::string list;
    // The counts are joined by commas: {1, 3} becomes "1,3".
    for (int n : nths) list += (list.empty() ? "" : ",") + std::to_string(n);
    return stopping_at_calls(call, path_part, list, "stop");
}

bool wait_until_stopped(const started_run& run) {
    siginfo_t info{};
    // WNOWAIT leaves the change pending, so if the run ended instead of stopping, finish_run can
    // still collect its status. An interrupted wait is repeated; another error counts as not
    // stopped.
    while (waitid(P_PID, run.pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) return false;
    if (info.si_code != CLD_STOPPED) return false;
    // Taken off the list of changes to report, so that finish_run sees the end.
    waitid(P_PID, run.pid, &info, WSTOPPED);
    return true;
}

run_result run_sheaf(const fs::path& cwd, const std::string& input, const std::vector<std::string>& launcher) {
    started_run run = start_sheaf(cwd, input, launcher);
    return finish_run(run);
}

void make_padded_pdf(const std::filesystem::path& file, const std::string& label, size_t padding,
                     const std::string& password) {
    make_pdf(file, label, 1);
    std::string plain = read_file(file);
    QPDF pdf;
    // The document is parsed from memory, so the writer can replace the same file below. QPDF
    // reads from this buffer without copying it, which is why plain is declared before pdf and
    // outlives it.
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    std::string noise(padding, '\0');
    // Noise of its own for each label: equal images would be stored once.
    std::seed_seq seed(label.begin(), label.end());
    std::mt19937 random(seed);
    for (auto& c : noise) c = static_cast<char>(random());
    auto image = QPDFObjectHandle::newStream(&pdf, noise);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // One row of 8-bit gray takes one byte per pixel, so width equals the byte count: a padding of
    // 1000 is a 1000 x 1 image.
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(static_cast<long long>(padding)));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Pad", image);
    page.getKey("/Resources").replaceKey("/XObject", xobjects);
    const std::string out = file.string();
    QPDFWriter w(pdf, out.c_str());
    w.setCompressStreams(false);
    // The password given is the user password, needed to open the file. An empty one leaves the
    // file unencrypted.
    if (!password.empty())
        w.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, false, qpdf_r3p_full,
                                    true);
    w.write();
}

run_result run_with_file_size_limit(const std::filesystem::path& cwd, const std::string& input,
                                    unsigned long long limit) {
    // Ignored, the signal leaves the failing write to return EFBIG; the child
    // inherits both the limit and the ignored signal.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit drops; the hard one stays, so the old value can be restored without
    // privileges. Until then the limit also binds this process, so the input file start_sheaf
    // writes has to fit within it.
    limited.rlim_cur = static_cast<rlim_t>(limit);
    setrlimit(RLIMIT_FSIZE, &limited);
    auto r = run_sheaf(cwd, input);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    return r;
}

void rewrite_in_place_keeping_times(const fs::path& file, const std::string& bytes) {
    const auto modified = fs::last_write_time(file);
    if (fs::file_size(file) != bytes.size()) throw std::runtime_error("rewrite_in_place_keeping_times: another length");
    {
        // Opening for both reading and writing does not truncate, so the same file is overwritten
        // rather than emptied or replaced.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Comes after the block has closed the stream: a later flush would set a new modification
    // time.
    fs::last_write_time(file, modified);
}

}  // namespace fixtures
