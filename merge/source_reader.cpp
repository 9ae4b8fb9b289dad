#include "merge/source_reader.h"

#include <exception>

#include <qpdf/QPDFExc.hh>

#include "shared/failure.h"

namespace sheaf {

namespace {

std::string reason_of(const std::exception& e) {
    if (auto* q = dynamic_cast<const QPDFExc*>(&e)) return q->getMessageDetail();
    return e.what();
}

}  // namespace

std::shared_ptr<QPDF> read_source(const std::string& name, const std::string& source_path, std::FILE*& handle) {
    (void)name;
    auto doc = std::make_shared<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processFile(source_path.c_str(), handle, false);
    } catch (const std::exception& e) {
        fail("无法读取PDF文件", source_path, reason_of(e));
    }
    return doc;
}

}  // namespace sheaf
