#pragma once
// The names a structure tree defines for the whole document: custom roles
// (/RoleMap), attribute classes (/ClassMap) and element IDs (/IDTree). Joined
// from several sources, the same name can mean two things; the later source's
// elements then take a new name.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "merge/common/fresh_names.h"

namespace sheaf {

// New names for one source's roles, classes and IDs, old to new.
struct structure_renames {
    std::map<std::string, std::string> roles, classes, ids;
    bool empty() const { return roles.empty() && classes.empty() && ids.empty(); }
};

class structure_names {
  public:
    // Takes in one source's maps (already copied into the merged document);
    // returns what its elements must rename.
    structure_renames join(QPDFObjectHandle role_map, QPDFObjectHandle class_map, QPDFObjectHandle id_tree);
    // Writes the joined maps into the merged structure root.
    void write(QPDF& merged, QPDFObjectHandle root) const;

  private:
    std::map<std::string, std::string> roles_;
    std::map<std::string, QPDFObjectHandle> classes_;
    std::map<std::string, QPDFObjectHandle> ids_;
    name_numbers role_numbers_, class_numbers_, id_numbers_;
};

// Every (key, value) of a number tree (/Nums) or a name tree (/Names) below
// `node`, walked without recursion; a node reached twice is walked once.
void for_each_tree_entry(QPDFObjectHandle node, const std::string& leaf_key,
                         const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& each);

// What a source's elements must change once copied: their names, a parent
// that was the source's own root (`old_root`) and is now `root`, and
// references to annotations that must be the annotations on the merged pages
// (`annotations`, by their original /StructParent; `on_pages` their objects).
// The objects in `shifted` hold their /StructParent moved by `offset`.
struct element_fixes {
    structure_renames renames;
    QPDFObjGen old_root;
    QPDFObjectHandle root;
    std::map<long long, QPDFObjectHandle> annotations;
    std::set<QPDFObjGen> on_pages;
    std::set<QPDFObjGen> shifted;
    long long offset = 0;
};

// Applies `fixes` to the elements below `tops`, walked without recursion.
void fix_elements(const std::vector<QPDFObjectHandle>& tops, const element_fixes& fixes);

}  // namespace sheaf
