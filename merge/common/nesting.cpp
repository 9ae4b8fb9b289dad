/*
 * Measures how deep nested arrays, dictionaries and streams go, and fails through `fail` once they
 * reach the limit. It walks depth first over an explicit stack of child lists, so deep input costs
 * heap rather than call stack.
 */
#include "merge/common/nesting.h"

#include <utility>

#include "shared/failure.h"
#include "shared/messages.h"

namespace sheaf {

namespace {

static_assert(nesting_limit == 20000, "the line for message::source_too_deep names the bound");

std::vector<QPDFObjectHandle> children(QPDFObjectHandle object) {
    if (object.isArray()) return object.getArrayAsVector();
    if (object.isStream()) object = object.getDict();
    std::vector<QPDFObjectHandle> values;
    // getDictAsMap: one copy of the entries; ditems copies the keys and
    // looks each one up again, a good part of this walk's time.
    if (object.isDictionary())
        for (auto& item : object.getDictAsMap()) values.push_back(std::move(item.second));
    return values;
}

}  // namespace

void check_copy_depth(std::vector<QPDFObjectHandle> roots, std::set<QPDFObjGen>& seen, const std::string& path) {
    struct level {
        std::vector<QPDFObjectHandle> children;
        std::size_t next = 0;
    };
    std::vector<level> stack;
    stack.push_back({std::move(roots)});
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        auto child = top.children[top.next++];
        if (!child.isArray() && !child.isDictionary() && !child.isStream()) continue;
        // Marking before descending ends loops. Direct objects have no number to mark and are
        // walked wherever they occur.
        if (child.isIndirect() && !seen.insert(child.getObjGen()).second) continue;
        // The roots' own list counts as one level: a root is checked at size 1, and a container
        // 20000 deep throws even if empty.
        if (static_cast<int>(stack.size()) >= nesting_limit) fail(message::source_too_deep, path);
        // Pushing may move the levels, so `top` must not be used after this.
        stack.push_back({children(child)});
    }
}

}  // namespace sheaf
