#include "merge/unlock.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/files.h"
#include "shared/messages.h"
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
        if (errno != EEXIST) fail(message::copy_not_created, copy, platform::last_system_error());
    }
    fail(message::copy_not_created, platform::join(scratch_dir, name),
         platform::system_error{platform::trouble::already_exists});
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
    // A write the system refused (a full disk) reads better as the system's
    // reason than as the library's English one.
    std::string library_reason;
    platform::system_error system_reason;
    auto note_system = [&] {
        if (library_reason.empty() && system_reason.kind == platform::trouble::none)
            system_reason = platform::last_system_error();
    };
    try {
        write_unencrypted(doc, f, copy);
    } catch (const std::exception& e) {
        if (std::ferror(f)) note_system();
        auto* q = dynamic_cast<const QPDFExc*>(&e);
        if (system_reason.kind == platform::trouble::none) library_reason = q ? q->getMessageDetail() : e.what();
    }
    if (std::fflush(f) != 0) note_system();
    if (std::fclose(f) != 0) note_system();
    if (!library_reason.empty() || system_reason.kind != platform::trouble::none) {
        platform::remove_file(copy);
        if (!library_reason.empty()) fail(message::copy_not_written, copy, library_reason);
        fail(message::copy_not_written, copy, system_reason);
    }
    remember_scratch_file(copy);
    return copy;
}

}  // namespace sheaf
