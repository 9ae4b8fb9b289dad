/*
 * Makes a source's relative /URI links absolute, using the /Base given in `parts`.
 * `resolve_relative_uris` reads the base, then walks the page annotations and the tree of items
 * that starts at `first_item`; both hand their actions to `resolve_actions`, which rewrites them
 * in place through `absolute_uri`. Without a /Base nothing changes.
 */
#include "merge/document/uri_base.h"

#include <cctype>
#include <set>

#include "merge/common/action_chain.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

// The length of the scheme and its colon, or 0 when `uri` has none.
std::size_t scheme_length(const std::string& uri) {
    if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0]))) return 0;
    for (std::size_t i = 1; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == ':') return i + 1;
        // A colon counts only when nothing but scheme characters come before it: "mailto:x" gives
        // 7, while "a/b:c" stops at the slash and gives 0.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// The end of the authority part that starts at `from` ("//host"), or `from`.
std::size_t authority_end(const std::string& uri, std::size_t from) {
    if (uri.compare(from, 2, "//") != 0) return from;
    auto end = uri.find_first_of("/?#", from + 2);
    return end == std::string::npos ? uri.size() : end;
}

// The path with its "." and ".." segments worked out.
std::string without_dot_segments(const std::string& path) {
    std::vector<std::string> kept;
    std::size_t start = path.rfind('/', 0) == 0 ? 1 : 0;
    bool ends_in_folder = false;
    // `<=` lets a path that ends in a slash yield one last empty segment, which keeps that slash:
    // "/a/" splits into "a" and "" and is joined as "/a/" again.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        ends_in_folder = segment == "." || segment == "..";
        if (segment == "..") {
            // With nothing left to drop, ".." is ignored: "/../a" becomes "/a".
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = path.rfind('/', 0) == 0 ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
    // A final dot segment names a folder, so "/a/b/.." gives "/a/".
    return ends_in_folder && !kept.empty() ? out + "/" : out;
}

// Follows a link's action and the actions chained after it.
void resolve_actions(QPDFObjectHandle action, const std::string& base, std::set<QPDFObjGen>& seen) {
    for_each_chained_action(action, seen, [&](QPDFObjectHandle current) {
        auto uri = current.getKey("/URI");
        if (current.getKey("/S").isNameAndEquals("/URI") && uri.isString() && !scheme_length(uri.getStringValue()))
            current.replaceKey("/URI", QPDFObjectHandle::newString(absolute_uri(base, uri.getStringValue())));
    });
}

}  // namespace

std::string absolute_uri(const std::string& base, const std::string& reference) {
    if (scheme_length(reference) || base.empty()) return reference;
    auto scheme = scheme_length(base);
    if (reference.rfind("//", 0) == 0) return base.substr(0, scheme) + reference;
    auto authority = authority_end(base, scheme);
    auto path_end = base.find_first_of("?#", authority);
    if (path_end == std::string::npos) path_end = base.size();
    std::string prefix = base.substr(0, authority);
    // Only the fragment changes here and the base keeps its query; a reference that starts with
    // "?" replaces the query as well.
    if (reference.empty() || reference[0] == '#') return base.substr(0, base.find('#')) + reference;
    if (reference[0] == '?') return base.substr(0, path_end) + reference;
    // Split off first, so that ".." inside a query or fragment is left as it is.
    auto query = reference.find_first_of("?#");
    std::string path = reference.substr(0, query);
    std::string rest = query == std::string::npos ? "" : reference.substr(query);
    if (path[0] != '/') {
        // The reference replaces what follows the last slash of the base path: "/docs/v1/index"
        // with "../img?x=1" gives "/docs/v1/../img", then "/docs/img", and "?x=1" goes back on the
        // end. A base of just "//host" has an empty path, so a slash is put in between.
        std::string base_path = base.substr(authority, path_end - authority);
        auto slash = base_path.rfind('/');
        path = (slash == std::string::npos ? (authority > scheme ? "/" : "") : base_path.substr(0, slash + 1)) + path;
    }
    return prefix + without_dot_segments(path) + rest;
}

void resolve_relative_uris(const source_parts& parts, const std::vector<QPDFObjectHandle>& pages,
                           QPDFObjectHandle first_item) {
    auto uri = parts["/URI"];
    if (uri.isNull() || !uri.getKey("/Base").isString()) return;
    std::string base = uri.getKey("/Base").getStringValue();
    std::set<QPDFObjGen> seen;
    for (auto page : pages) {
        auto annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.getArrayAsVector())
            if (annot.isDictionary()) resolve_actions(annot.getKey("/A"), base, seen);
    }
    std::set<QPDFObjGen> items;
    // An explicit stack instead of recursion, so a long /Next chain cannot exhaust the call stack;
    // `items` ends a chain that loops back.
    for (std::vector<QPDFObjectHandle> pending{first_item}; !pending.empty();) {
        auto item = pending.back();
        pending.pop_back();
        if (!item.isDictionary() || !items.insert(item.getObjGen()).second) continue;
        resolve_actions(item.getKey("/A"), base, seen);
        pending.push_back(item.getKey("/Next"));
        pending.push_back(item.getKey("/First"));
    }
}

}  // namespace sheaf
