#pragma once
#include <vector>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Takes out of `pages`, before they are copied, the actions that would run by
// themselves in the merged document: the pages' own open and close actions
// (/AA), and the JavaScript an annotation runs when its page opens, closes,
// becomes visible or hidden (/PO /PC /PV /PI). What a user sets off stays:
// a form field's format, keystroke, validate and calculate scripts, and an
// annotation's mouse and focus actions.
void drop_self_running_actions(const std::vector<QPDFObjectHandle>& pages);

}  // namespace sheaf
