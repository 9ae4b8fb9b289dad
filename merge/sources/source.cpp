#include "merge/sources/source.h"

#include <exception>
#include <new>
#include <string>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "merge/sources/handle_input.h"
#include "merge/sources/nesting_check.h"
#include "merge/sources/password_encodings.h"
#include "merge/sources/rescue.h"
#include "merge/sources/source_problem.h"
#include "merge/sources/unlock.h"
#include "platform/crash_guard.h"
#include "shared/failure.h"
#include "shared/messages.h"
#include "shared/run_settings.h"

namespace sheaf {

namespace {

using origin = source::origin;

// What QPDF made of a source: the document, or why there is none.
struct parse_result {
    std::unique_ptr<QPDF> doc;
    bool password_refused = false;
    std::string damage;  // QPDF's reason when it cannot read the file
};

// The document behind `handle`, parsed with `password`. Messages never carry
// the password. Memory running out is no damage: it goes on up.
parse_result parse(const std::string& description, const source_handle& file, const std::string& password) {
    auto doc = std::make_unique<QPDF>();
    doc->setSuppressWarnings(true);
    try {
        doc->processInputSource(file.input(description), password.c_str());
        return {std::move(doc), false, {}};
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return {nullptr, true, {}};
        return {nullptr, false, e.getMessageDetail()};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return {nullptr, false, e.what()};
    }
}

// The source opened with the first form of the typed password it accepts,
// each tried on the handle already open. Only a refused password moves on to
// the next form.
parse_result open_with_password(const source& s) {
    parse_result parsed;
    for (const auto& candidate : password_candidates(pwd)) {
        parsed = parse(s.path, s.file, candidate);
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
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The copy this run wrote, read in the source's place: its handle replaces
// the one `s` had, which closes. A copy kept open holds `place`; a named
// one gives it back.
void read_copy(source& s, written_copy copy, origin from, copy_place place) {
    source_handle file =
        copy.open ? source_handle(std::move(copy.open), copy.path, std::move(place)) : source_handle(copy.path);
    if (!file) fail(message::copy_not_opened, copy.path, platform::last_system_error());
    auto parsed = parse(copy.path, file, std::string());
    if (from == origin::rescued_copy && !(parsed.doc && contents_decode(*parsed.doc)))
        fail(message::source_incomplete, s.path);
    if (!parsed.doc) fail(message::source_damaged, copy.path, parsed.damage);
    s.doc = std::move(parsed.doc);
    s.file = std::move(file);
    s.from = from;
}

// Whether QPDF's trouble with `doc` (null when it opened nothing) was memory
// running out. QPDF reads an object it cannot allocate as null, with a
// warning, and goes on: the source would pass for damaged, and MuPDF would
// fare no better.
bool memory_ran_out(QPDF* doc, const std::string& reason) {
    const std::string mark = std::bad_alloc().what();
    if (reason.find(mark) != std::string::npos) return true;
    if (doc)
        for (const auto& warning : doc->getWarnings())
            if (std::string(warning.what()).find(mark) != std::string::npos) return true;
    return false;
}

// The one way to MuPDF: it reads the source and writes a copy, which QPDF
// reads in its place. When MuPDF cannot read the source either, the run ends
// with the line for `otherwise`, QPDF's `reason` in brackets (MuPDF's when
// QPDF gave none). A copy MuPDF made is not tried again, and memory running
// out is no reason to try.
void rescue(source& s, message otherwise, const std::string& reason) {
    if (memory_ran_out(s.doc.get(), reason)) throw std::bad_alloc();
    if (s.from == origin::rescued_copy) fail(message::source_incomplete, s.path, reason);
    s.parts.reset();
    s.doc.reset();
    // A decrypted copy holds no more than QPDF could read: MuPDF reads the source itself.
    if (s.from == origin::unlocked_copy) {
        s.file = source_handle(s.path);
        if (!s.file) fail(message::source_not_opened, s.path, platform::last_system_error());
        s.from = origin::source;
    }
    copy_place place = copy_place::take();
    auto result = rescue_to_scratch(s.name, s.file.hold(s.path).view(), bool(place));
    if (result.outcome == rescue_result::password_refused) fail(message::password_wrong, s.path);
    if (result.outcome == rescue_result::unreadable) fail(otherwise, s.path, reason.empty() ? result.reason : reason);
    read_copy(s, std::move(result.copy), origin::rescued_copy, std::move(place));
}

// QPDF's document of the source, unlocked when protected, or MuPDF's copy
// where QPDF cannot open it.
void read(source& s) {
    parse_result parsed = parse(s.path, s.file, std::string());
    if (parsed.doc && !parsed.doc->isEncrypted()) {
        s.doc = std::move(parsed.doc);
        return;
    }
    if (!parsed.doc && !parsed.password_refused)
        return rescue(s, unreadable_source(s.file.hold(s.path).view()), parsed.damage);

    // Encrypted, or so locked that QPDF cannot even read it without the password.
    parsed = open_with_password(s);
    // The password does not open it for QPDF, and should MuPDF not read the
    // file at all, it is damaged, whatever the password.
    if (!parsed.doc && parsed.password_refused) return rescue(s, message::source_damaged, {});
    if (!parsed.doc) return rescue(s, unreadable_source(s.file.hold(s.path).view()), parsed.damage);
    copy_place place = copy_place::take();
    written_copy copy = write_unlocked_copy(*parsed.doc, s.name, bool(place));
    // The merge goes on with the unencrypted copy; the source is done with.
    parsed.doc.reset();
    read_copy(s, std::move(copy), origin::unlocked_copy, std::move(place));
}

// check_nesting, with the document's parts found for it and for the merge;
// QPDF's own failure to walk the document goes in `reason`: a document QPDF
// opened and then cannot read.
bool nesting_checked(source& s, std::string& reason) {
    s.parts.reset();
    try {
        auto parts = std::make_unique<source_parts>(*s.doc);
        check_nesting(*s.doc, *parts, s.path, s.first);
        s.parts = std::move(parts);
        return true;
    } catch (const failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
}

}  // namespace

void prepare(source& s) {
    platform::set_crash_subject(s.path);
    read(s);
    std::string reason;
    if (!nesting_checked(s, reason)) prepare_rescued(s, reason);
}

void prepare_rescued(source& s, const std::string& reason) {
    rescue(s, message::source_incomplete, reason);
    std::string copy_reason;
    if (!nesting_checked(s, copy_reason)) fail(message::source_incomplete, s.path, copy_reason);
}

}  // namespace sheaf
