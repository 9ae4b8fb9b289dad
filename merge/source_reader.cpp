#include "merge/source_reader.h"

#include <exception>

#include <qpdf/QPDFExc.hh>

#include "merge/handle_input.h"
#include "merge/password_encodings.h"
#include "merge/source_problem.h"
#include "merge/unlock.h"
#include "shared/messages.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

// The document behind `handle`, parsed with `password`; null when the
// password is refused. Any other error is the file's own fault and ends the
// run. Messages never carry the password.
std::shared_ptr<QPDF> parse(const std::string& description, std::FILE* handle, const std::string& password,
                            source_read_buffer& buffer) {
    auto doc = std::make_shared<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processInputSource(input_from_handle(description, handle, buffer), password.c_str());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return nullptr;
        fail(unreadable_source(handle), description, e.getMessageDetail());
    } catch (const std::exception& e) {
        fail(unreadable_source(handle), description, e.what());
    }
    return doc;
}

// The source opened with the first form of the typed password it accepts,
// each tried on the handle already open; null when none does.
std::shared_ptr<QPDF> open_with_password(const std::string& source_path, std::FILE* handle,
                                         source_read_buffer& buffer) {
    for (const auto& candidate : password_candidates(pwd))
        if (auto doc = parse(source_path, handle, candidate, buffer)) return doc;
    return nullptr;
}

// A copy this run wrote into the scratch folder, read in the source's place.
source_document read_copy(const std::string& copy, source_read_buffer& buffer) {
    platform::source_file file = platform::open_source(copy);
    if (!file) fail(message::copy_not_opened, copy, platform::last_system_error());
    auto doc = parse(copy, file.get(), std::string(), buffer);
    if (!doc) fail(message::source_damaged, copy);
    return {std::move(doc), std::move(file)};
}

}  // namespace

source_document read_source(const std::string& name, const std::string& source_path, platform::source_file file,
                            source_read_buffer& buffer) {
    // Encrypted, or so locked that QPDF cannot even read it without the password.
    auto doc = parse(source_path, file.get(), std::string(), buffer);
    if (doc && !doc->isEncrypted()) return {std::move(doc), std::move(file)};

    doc = open_with_password(source_path, file.get(), buffer);
    if (!doc) fail(message::password_wrong, source_path);
    std::string copy = write_unlocked_copy(*doc, name);
    // The merge goes on with the unencrypted copy; the source is done with.
    doc.reset();
    file.close();
    return read_copy(copy, buffer);
}

}  // namespace sheaf
