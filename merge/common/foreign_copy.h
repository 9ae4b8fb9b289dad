#pragma once
#include <qpdf/QPDF.hh>

namespace sheaf {

// `value` of `source` as a value of `merged`: indirect objects through QPDF's
// foreign copy, which maps objects already copied (pages among them) onto
// their copies; a direct array or dictionary comes back direct.
QPDFObjectHandle foreign_copy(QPDF& merged, QPDF& source, QPDFObjectHandle value);

}  // namespace sheaf
