#include "merge/unlock.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/password_encodings.h"
#include "merge/scratch_copy.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

// The source opened with the first password form it accepts; null when none does.
// Only password refusals move on to the next form: any other error is the
// source's own fault and ends the run. Messages never carry the password.
std::unique_ptr<QPDF> open_with_password(const std::string& source_path) {
    for (const auto& candidate : password_candidates(pwd)) {
        std::FILE* f = platform::open_read(source_path);
        if (!f) fail("无法打开PDF文件", source_path, platform::last_error());
        auto doc = std::make_unique<QPDF>();
        doc->setSuppressWarnings(true);
        try {
            // The document owns the handle from here on, also when this throws.
            doc->processFile(source_path.c_str(), f, true, candidate.c_str());
            return doc;
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() != qpdf_e_password) fail("无法读取PDF文件", source_path, e.getMessageDetail());
        } catch (const std::exception& e) {
            fail("无法读取PDF文件", source_path, e.what());
        }
    }
    return nullptr;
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

std::string unlock_to_scratch(const std::string& name, const std::string& source_path) {
    auto doc = open_with_password(source_path);
    if (!doc) fail("密码错误，无法打开受保护的PDF文件", source_path);

    scratch_copy copy = create_scratch_copy(name);
    std::string why;
    try {
        write_unencrypted(*doc, copy.file, copy.path);
    } catch (const QPDFExc& e) {
        why = e.getMessageDetail();
    } catch (const std::exception& e) {
        why = e.what();
    }
    finish_scratch_copy(copy, "无法写入未加密的副本", why);
    return copy.path;
}

}  // namespace sheaf
