#include "merge/source_reader.h"

#include <exception>
#include <optional>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "merge/handle_input.h"
#include "merge/password_encodings.h"
#include "merge/rescue.h"
#include "merge/source_problem.h"
#include "merge/unlock.h"
#include "shared/messages.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

using origin = source_document::origin;

// The document behind `handle`, parsed with `password`. Messages never carry
// the password.
parse_result parse(const std::string& description, platform::source_view handle, const std::string& password) {
    auto doc = std::make_shared<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processInputSource(input_from_handle(description, handle), password.c_str());
        return {std::move(doc), false, {}};
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return {nullptr, true, {}};
        return {nullptr, false, e.getMessageDetail()};
    } catch (const std::exception& e) {
        return {nullptr, false, e.what()};
    }
}

// The source opened with the first form of the typed password it accepts,
// each tried on the handle already open. Only a refused password moves on to
// the next form.
parse_result open_with_password(const std::string& source_path, platform::source_view handle) {
    parse_result parsed;
    for (const auto& candidate : password_candidates(pwd)) {
        parsed = parse(source_path, handle, candidate);
        if (!parsed.password_refused) break;
    }
    return parsed;
}

// Whether every page's content decodes. A rescued copy must pass: a file cut
// short can lose its trailer, and with it every sign that it is encrypted;
// MuPDF then takes its encrypted streams for plain ones.
bool contents_decode(QPDF& doc) {
    try {
        for (auto& page : QPDFPageDocumentHelper(doc).getAllPages()) {
            for (auto& stream : page.getPageContents()) {
                Pl_Discard discard;
                bool attempted = false;
                if (!stream.pipeStreamData(&discard, &attempted, 0, qpdf_dl_generalized, true)) return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// A copy this run wrote into the scratch folder, read in the source's place.
source_document read_copy(const std::string& copy, origin from,
                          const std::string& source_path) {
    platform::source_file file = platform::open_source(copy);
    if (!file) fail(message::copy_not_opened, copy, platform::last_system_error());
    auto parsed = parse(copy, file.view(), std::string());
    if (from == origin::rescued_copy && !(parsed.doc && contents_decode(*parsed.doc)))
        fail(message::source_incomplete, source_path);
    if (!parsed.doc) fail(message::source_damaged, copy, parsed.damage);
    return {std::move(parsed.doc), std::move(file), from};
}

// MuPDF reads the source behind `handle` instead and writes a copy, which
// QPDF then reads. Nothing when MuPDF cannot read the source either; its
// reason is then in `reason`.
std::optional<source_document> rescued(const std::string& name, const std::string& source_path, platform::source_view handle, std::string& reason) {
    auto result = rescue_to_scratch(name, handle);
    if (result.outcome == rescue_result::password_refused) fail(message::password_wrong, source_path);
    if (result.outcome == rescue_result::unreadable) {
        reason = result.reason;
        return std::nullopt;
    }
    return read_copy(result.copy, origin::rescued_copy, source_path);
}

}  // namespace

parse_result read_without_password(const std::string& source_path, platform::source_view handle) {
    return parse(source_path, handle, std::string());
}

source_document read_source(const std::string& name, const std::string& source_path, platform::source_file file,
                            std::optional<parse_result> first) {
    std::string reason;
    parse_result parsed = first ? std::move(*first) : read_without_password(source_path, file.view());
    if (parsed.doc && !parsed.doc->isEncrypted()) return {std::move(parsed.doc), std::move(file)};
    if (!parsed.doc && !parsed.password_refused) {
        if (auto copy = rescued(name, source_path, file.view(), reason)) return std::move(*copy);
        fail(unreadable_source(file.view()), source_path, parsed.damage);
    }

    // Encrypted, or so locked that QPDF cannot even read it without the password.
    parsed = open_with_password(source_path, file.view());
    if (!parsed.doc) {
        if (auto copy = rescued(name, source_path, file.view(), reason)) return std::move(*copy);
        // The password does not open it for QPDF, and MuPDF cannot read the
        // file at all: it is damaged, whatever the password.
        if (parsed.password_refused) fail(message::source_damaged, source_path, reason);
        fail(unreadable_source(file.view()), source_path, parsed.damage);
    }
    std::string copy = write_unlocked_copy(*parsed.doc, name);
    // The merge goes on with the unencrypted copy; the source is done with.
    parsed.doc.reset();
    file.close();
    return read_copy(copy, origin::unlocked_copy, source_path);
}

source_document read_rescued(const std::string& name, const std::string& source_path, source_document read) {
    if (read.from == origin::rescued_copy) fail(message::source_incomplete, source_path);
    read.doc.reset();
    // A decrypted copy holds no more than QPDF could read: MuPDF reads the source itself.
    platform::source_file source =
        read.from == origin::source ? std::move(read.file) : platform::open_source(source_path);
    if (!source) fail(message::source_not_opened, source_path, platform::last_system_error());
    std::string reason;
    if (auto copy = rescued(name, source_path, source.view(), reason)) return std::move(*copy);
    fail(message::source_incomplete, source_path);
}

}  // namespace sheaf
