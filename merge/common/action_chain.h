#pragma once
// An action and every action chained after it with /Next. /Next may name one
// action or an array of them, so a damaged file can make the chain a loop or
// a graph that branches at every step: each action object is visited once,
// in order, through a work list rather than recursion.
#include <set>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace sheaf {

template <class Visit>
void for_each_chained_action(QPDFObjectHandle action, std::set<QPDFObjGen>& seen, Visit visit) {
    std::vector<QPDFObjectHandle> pending{action};
    while (!pending.empty()) {
        auto current = pending.back();
        pending.pop_back();
        if (!current.isDictionary()) continue;
        if (current.isIndirect() && !seen.insert(current.getObjGen()).second) continue;
        visit(current);
        auto next = current.getKey("/Next");
        if (next.isArray()) {
            auto items = next.getArrayAsVector();
            pending.insert(pending.end(), items.rbegin(), items.rend());
        } else {
            pending.push_back(next);
        }
    }
}

}  // namespace sheaf
