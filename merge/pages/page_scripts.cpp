#include "merge/pages/page_scripts.h"

#include <map>
#include <set>

#include "merge/common/action_chain.h"

namespace sheaf {

namespace {

// An annotation's triggers that fire with its page, not with the user.
const char* const page_triggers[] = {"/PO", "/PC", "/PV", "/PI"};

class script_finder {
  public:
    // Whether `action` or one chained after it runs JavaScript.
    bool runs_script(QPDFObjectHandle action) {
        // Annotations of one template often share their actions: each chain is walked once.
        if (action.isIndirect())
            if (auto known = known_.find(action.getObjGen()); known != known_.end()) return known->second;
        bool found = false;
        std::set<QPDFObjGen> seen;
        for_each_chained_action(action, seen, [&](QPDFObjectHandle current) {
            found = found || current.getKey("/S").isNameAndEquals("/JavaScript");
        });
        if (action.isIndirect()) known_[action.getObjGen()] = found;
        return found;
    }

  private:
    std::map<QPDFObjGen, bool> known_;
};

void drop_page_triggered_scripts(QPDFObjectHandle annot, script_finder& scripts) {
    auto actions = annot.getKey("/AA");
    if (!actions.isDictionary()) return;
    for (const char* trigger : page_triggers)
        if (actions.hasKey(trigger) && scripts.runs_script(actions.getKey(trigger))) actions.removeKey(trigger);
    if (actions.getKeys().empty()) annot.removeKey("/AA");
}

}  // namespace

void drop_self_running_actions(const std::vector<QPDFObjectHandle>& pages) {
    script_finder scripts;
    for (auto page : pages) {
        page.removeKey("/AA");
        auto annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.aitems())
            if (annot.isDictionary()) drop_page_triggered_scripts(annot, scripts);
    }
}

}  // namespace sheaf
