/*
 * Gathers the encoded forms of one password through a single duplicate check, so a repeated form
 * keeps its earliest place.
 */
#include "merge/sources/password_encodings.h"

#include <algorithm>

#include <qpdf/QUtil.hh>

#include "platform/text.h"

namespace sheaf {

std::vector<std::string> password_candidates(const std::string& typed) {
    std::vector<std::string> candidates;
    auto add = [&](const std::string& c) {
        if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
    };
    add(typed);
    for (const auto& c : QUtil::possible_repaired_encodings(typed)) add(c);
    if (auto gbk = platform::utf8_to_gbk(typed)) add(*gbk);
    // When `typed` is empty, the list already starts with it and this adds nothing.
    add("");
    return candidates;
}

}  // namespace sheaf
