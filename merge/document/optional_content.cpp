#include "merge/document/optional_content.h"

#include <set>

#include "merge/common/foreign_copy.h"
#include "merge/document/part_table.h"

namespace sheaf {

namespace {

void append_all(QPDFObjectHandle to, QPDFObjectHandle items) {
    if (!items.isArray()) return;
    for (auto& item : items.getArrayAsVector()) to.appendItem(item);
}

// The copy of the array at `key` of `config`, or an empty array.
QPDFObjectHandle copied_array(QPDF& merged, QPDF& source, QPDFObjectHandle config, const char* key) {
    auto list = config.getKey(key);
    return list.isArray() ? foreign_copy(merged, source, list) : QPDFObjectHandle::newArray();
}

std::set<QPDFObjGen> objects_in(QPDFObjectHandle list) {
    std::set<QPDFObjGen> out;
    for (auto& item : list.getArrayAsVector())
        if (item.isIndirect()) out.insert(item.getObjGen());
    return out;
}

// A configuration whose base state is OFF turns off every group it does not
// list as ON; in the merged document the base state is ON, so those groups
// are listed as OFF. (An ON or Unchanged base leaves the rest on.)
QPDFObjectHandle off_groups(QPDFObjectHandle config, QPDFObjectHandle groups, QPDFObjectHandle on,
                            QPDFObjectHandle off) {
    if (!config.getKey("/BaseState").isNameAndEquals("/OFF")) return off;
    auto result = QPDFObjectHandle::newArray();
    auto stays_on = objects_in(on);
    for (auto& group : groups.getArrayAsVector())
        if (group.isIndirect() && !stays_on.count(group.getObjGen())) result.appendItem(group);
    return result;
}

}  // namespace

void merged_layers::add(QPDF& merged, QPDF& source) {
    auto properties = part_of(source, "/OCProperties");
    if (properties.isNull()) return;
    auto groups = copied_array(merged, source, properties, "/OCGs");
    auto config = properties.getKey("/D");
    if (!config.isDictionary()) config = QPDFObjectHandle::newDictionary();
    any_ = true;
    append_all(groups_, groups);
    auto on = copied_array(merged, source, config, "/ON");
    append_all(on_, on);
    append_all(off_, off_groups(config, groups, on, copied_array(merged, source, config, "/OFF")));
    // Without an /Order a viewer may list none of the source's layers.
    append_all(order_, config.getKey("/Order").isArray() ? copied_array(merged, source, config, "/Order") : groups);
    append_all(radio_groups_, copied_array(merged, source, config, "/RBGroups"));
    append_all(auto_states_, copied_array(merged, source, config, "/AS"));
    append_all(locked_, copied_array(merged, source, config, "/Locked"));
}

void merged_layers::finish(QPDF& merged) {
    if (!any_) return;
    auto config = QPDFObjectHandle::newDictionary();
    const std::pair<const char*, QPDFObjectHandle> lists[] = {{"/ON", on_},          {"/OFF", off_},
                                                              {"/Order", order_},    {"/RBGroups", radio_groups_},
                                                              {"/AS", auto_states_}, {"/Locked", locked_}};
    for (auto [key, list] : lists)
        if (list.getArrayNItems() > 0) config.replaceKey(key, list);
    auto properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", groups_);
    properties.replaceKey("/D", config);
    merged.getRoot().replaceKey("/OCProperties", merged.makeIndirectObject(properties));
}

}  // namespace sheaf
