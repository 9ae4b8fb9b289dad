#include "merge/source_reader.h"

#include <exception>

#include <qpdf/QPDFExc.hh>

#include "merge/handle_input.h"
#include "merge/unlock.h"
#include "platform/files.h"
#include "shared/failure.h"

namespace sheaf {

namespace {

std::string reason_of(const std::exception& e) {
    if (auto* q = dynamic_cast<const QPDFExc*>(&e)) return q->getMessageDetail();
    return e.what();
}

std::shared_ptr<QPDF> read_from(const std::string& description, std::FILE* handle) {
    auto doc = std::make_shared<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processInputSource(input_from_handle(description, handle));
    } catch (const std::exception& e) {
        fail("无法读取PDF文件", description, reason_of(e));
    }
    return doc;
}

// Encrypted, or so locked that QPDF cannot even read it without the password.
bool first_read_locked(const std::string& source_path, std::FILE* handle, std::shared_ptr<QPDF>& doc) {
    doc = std::make_shared<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processInputSource(input_from_handle(source_path, handle));
    } catch (const std::exception& e) {
        auto* q = dynamic_cast<const QPDFExc*>(&e);
        if (q && q->getErrorCode() == qpdf_e_password) return true;
        fail("无法读取PDF文件", source_path, reason_of(e));
    }
    return doc->isEncrypted();
}

}  // namespace

std::shared_ptr<QPDF> read_source(const std::string& name, const std::string& source_path, std::FILE*& handle) {
    std::shared_ptr<QPDF> doc;
    if (!first_read_locked(source_path, handle, doc)) return doc;

    // The merge goes on with the unencrypted copy, which takes the source's slot.
    std::string copy = unlock_to_scratch(name, source_path);
    std::FILE* copy_handle = platform::open_read(copy);
    if (!copy_handle) fail("无法打开未加密的副本", copy, platform::last_error());
    doc.reset();  // it reads from the source's handle
    std::fclose(handle);
    handle = copy_handle;
    return read_from(copy, handle);
}

}  // namespace sheaf
