#include "support/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

extern char** environ;

namespace fs = std::filesystem;

namespace fixtures {

const std::string prompts = "请输入需要合并的文件夹请输入合并后的文件夹请输入pdf密码 无加密可以随便填";

void make_pdf(const fs::path& file, const std::string& label, int pages) {
    fs::create_directories(file.parent_path());
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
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
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, file.string().c_str());
    writer.setStaticID(true);
    writer.write();
}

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

std::vector<std::string> page_markers(const fs::path& file) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.string().c_str());
    std::vector<std::string> markers;
    static const std::regex shown(R"(\((.*?)\)\s*Tj)");
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::string text;
        for (auto& stream : page.getObjectHandle().getKey("/Contents").isArray()
                                ? page.getObjectHandle().getKey("/Contents").getArrayAsVector()
                                : std::vector<QPDFObjectHandle>{page.getObjectHandle().getKey("/Contents")}) {
            auto data = stream.getStreamData();
            text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        std::smatch m;
        markers.push_back(std::regex_search(text, m, shown) ? m[1].str() : std::string());
    }
    return markers;
}

int page_count(const fs::path& file) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.string().c_str());
    return static_cast<int>(pdf.getAllPages().size());
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

temp_folder::temp_folder() {
    std::string templ = (fs::temp_directory_path() / "sheaf-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

std::string answers(const std::string& in, const std::string& out, const std::string& password) {
    return in + "\n" + out + "\n" + password + "\n";
}

std::string sheaf_binary() {
    const char* chosen = std::getenv("SHEAF_BINARY");
    return chosen && *chosen ? chosen : SHEAF_BINARY;
}

std::string emulator() {
    const char* chosen = std::getenv("SHEAF_EMULATOR");
    return chosen ? chosen : "";
}

std::string as_program_writes(const std::string& slashed) {
    std::string p = slashed;
    if (!emulator().empty()) std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

run_result run_sheaf(const fs::path& cwd, const std::string& input, const std::vector<std::string>& launcher) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::string binary = sheaf_binary();
    std::string runner = emulator();
    std::vector<std::string> words = launcher;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    if (!runner.empty()) argv.push_back(runner.data());
    argv.push_back(binary.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + std::string(argv[0]));
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    run_result result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // A stream that has ended leaves the poll set (a negative fd is skipped),
        // or its hang-up would wake poll at once for as long as the other lasts.
        pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                         {err_open ? err_pipe[0] : -1, POLLIN, 0},
                         {in_fd, POLLOUT, 0}};
        poll(fds, in_fd >= 0 ? 3 : 2, -1);
        char buf[65536];
        for (int k = 0; k < 2; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) (k == 0 ? result.out : result.err).append(buf, n);
            if (n == 0) (k == 0 ? out_open : err_open) = false;
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = (fds[2].revents & POLLOUT) ? write(in_fd, input.data() + written, input.size() - written) : -1;
            if (n > 0) written += n;
            if (n < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace fixtures
