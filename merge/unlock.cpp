#include "merge/unlock.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/files.h"
#include "shared/failure.h"
#include "shared/scratch.h"

namespace sheaf {

namespace {

// A new file in the scratch folder named after the source, or "<stem> (2).pdf"
// and so on when that name is taken: by the copy of a same-named source from
// another subfolder, or by a file that is not this run's to replace.
std::pair<std::FILE*, std::string> create_copy_file(const std::string& name) {
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int n = 1; n <= 10000; ++n) {
        std::string copy = platform::join(scratch_dir, n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ending);
        if (std::FILE* f = platform::create_private_file(copy)) return {f, copy};
        if (errno != EEXIST) fail("无法在临时文件夹中创建副本", copy, platform::last_error());
    }
    fail("无法在临时文件夹中创建副本", platform::join(scratch_dir, name), "同名文件过多");
}

void write_unencrypted(QPDF& doc, std::FILE* f, const std::string& copy) {
    QPDFWriter writer(doc);
    writer.setOutputFile(copy.c_str(), f, false);
    writer.setPreserveEncryption(false);
    // Decrypted, but otherwise the streams go over as they are.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
}

}  // namespace

std::string write_unlocked_copy(QPDF& doc, const std::string& name) {
    auto [f, copy] = create_copy_file(name);
    std::string why;
    try {
        write_unencrypted(doc, f, copy);
    } catch (const QPDFExc& e) {
        why = e.getMessageDetail();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (std::fflush(f) != 0 && why.empty()) why = platform::last_error();
    if (std::fclose(f) != 0 && why.empty()) why = platform::last_error();
    if (!why.empty()) {
        platform::remove_file(copy);
        fail("无法写入未加密的副本", copy, why);
    }
    remember_scratch_file(copy);
    return copy;
}

}  // namespace sheaf
