/*
 * Writes a decrypted copy of an open QPDF document into the file that a scratch_copy supplies,
 * then returns its path and reader. A write error is held as text until finish receives it.
 */
#include "merge/sources/unlock.h"

#include <cstdio>
#include <exception>
#include <new>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "merge/sources/source_handle.h"
#include "shared/scratch_copy.h"

namespace sheaf {

namespace {

void write_unencrypted(QPDF& doc, std::FILE* f, const std::string& copy) {
    QPDFWriter writer(doc);
    // false leaves f open after writing; the path only names the output in QPDF's messages.
    writer.setOutputFile(copy.c_str(), f, false);
    writer.setPreserveEncryption(false);
    // Decrypted, but otherwise the streams go over as they are.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
}

}  // namespace

written_copy write_unlocked_copy(QPDF& doc, const std::string& name, bool vanishing) {
    scratch_copy copy(name, vanishing);
    std::string why;
    try {
        write_unencrypted(doc, copy.file(), copy.path());
    } catch (const QPDFExc& e) {
        why = e.getMessageDetail();
    } catch (const std::bad_alloc&) {
        // Running out of memory bypasses finish and reaches the caller unchanged.
        throw;
    } catch (const std::exception& e) {
        why = e.what();
    }
    copy.finish(message::copy_not_written, why);
    return {copy.path(), copy.take_reader()};
}

}  // namespace sheaf
