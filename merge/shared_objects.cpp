#include "merge/shared_objects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace sheaf {

namespace {

// An object's number and generation in one value, for compact tables.
using object_id = std::uint64_t;

object_id id_of(QPDFObjGen og) {
    return (std::uint64_t(std::uint32_t(og.getObj())) << 32) | std::uint32_t(og.getGen());
}
QPDFObjGen og_of(object_id id) { return QPDFObjGen(int(id >> 32), int(id & 0xffffffffU)); }

using digest = std::array<unsigned char, 32>;

struct digest_hash {
    std::size_t operator()(const digest& d) const {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

// Entries whose value is something with an identity of its own (optional
// content, marked-content properties, structure, files, actions, parents):
// followed nowhere, and compared by object number.
bool keeps_identity(const std::string& key) {
    static const std::set<std::string> keys{"/OC", "/Properties", "/Ref", "/Parent", "/P",  "/Annots", "/A",
                                            "/AA", "/Dest",       "/F",   "/UF",     "/FS", "/EF",     "/RF"};
    return keys.count(key) != 0;
}

// What may be below a page's resources and still be shared: no /Type, or
// one of these. Anything else (a page, an annotation, an optional content
// group, a structure element, a file spec dictionary) is a leaf.
bool resource_kind(QPDFObjectHandle object) {
    static const std::set<std::string> types{"/XObject", "/Font",     "/FontDescriptor", "/ExtGState",
                                             "/Pattern", "/Encoding", "/Metadata",       "/Halftone",
                                             "/Mask",    "/Group",    "/CMap",           "/Shading"};
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) return object.isArray();
    QPDFObjectHandle type = dict.getKey("/Type");
    return !type.isName() || types.count(type.getName()) != 0;
}

bool followed(QPDFObjectHandle object) {
    return object.isIndirect() && (object.isDictionary() || object.isArray() || object.isStream()) &&
           resource_kind(object);
}

// Whether an object followed below the resources may be replaced by an equal
// one: not when it is tied to the structure tree, or when its data is still
// to be rewritten by a filter as it is read.
bool replaceable(QPDFObjectHandle object) {
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (dict.isDictionary() && (dict.hasKey("/StructParent") || dict.hasKey("/StructParents"))) return false;
    return !object.isStream() || !object.isDataModified();
}

// Calls `visit(key, value)` for every value held directly in `object` (a
// stream's dictionary for a stream), going into direct arrays and
// dictionaries; `key` is the dictionary key the value is found under
// nearest, "" inside a top-level array. `visit` returns whether to go into
// a direct container. Nesting is bounded by check_nesting.
template <class Visit>
void each_value(QPDFObjectHandle object, const std::string& key, Visit& visit) {
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
        for (auto& item : object.getArrayAsVector())
            if (visit(key, item) && !item.isIndirect()) each_value(item, key, visit);
    } else if (object.isDictionary()) {
        for (auto& [entry, value] : object.getDictAsMap())
            if (visit(entry, value) && !value.isIndirect()) each_value(value, entry, visit);
    }
}

// The objects below the pages' resources that could be shared, in an order
// where each comes after everything it refers to (Tarjan's strongly
// connected components, with an explicit stack). Objects in a cycle are left
// out, and so are the objects that refer to one.
class bottom_up_walk {
  public:
    explicit bottom_up_walk(QPDF& merged) : merged_(merged) {}

    void from(QPDFObjectHandle root) {
        if (followed(root)) {
            visit(root);
            return;
        }
        auto start = [&](const std::string& key, QPDFObjectHandle value) {
            if (keeps_identity(key)) return false;
            if (followed(value)) visit(value);
            return true;
        };
        each_value(root, "", start);
    }

    std::vector<object_id> order;

  private:
    struct node {
        std::size_t index, low;
        bool on_stack = true;
        bool in_cycle = false;  // in one or refers to one
    };
    struct frame {
        object_id id;
        std::vector<object_id> edges;
        std::size_t next = 0;
    };

    std::vector<object_id> edges_of(QPDFObjectHandle object) {
        std::vector<object_id> edges;
        auto collect = [&](const std::string& key, QPDFObjectHandle value) {
            if (keeps_identity(key)) return false;
            if (followed(value)) edges.push_back(id_of(value.getObjGen()));
            return true;
        };
        each_value(object, "", collect);
        return edges;
    }

    void push(QPDFObjectHandle object) {
        object_id id = id_of(object.getObjGen());
        nodes_[id] = node{counter_, counter_};
        ++counter_;
        stack_.push_back(id);
        frames_.push_back(frame{id, edges_of(object)});
    }

    void visit(QPDFObjectHandle object);
    void close(object_id id);

    QPDF& merged_;
    std::unordered_map<object_id, node> nodes_;
    std::vector<object_id> stack_;
    std::vector<frame> frames_;
    std::size_t counter_ = 0;
};

void bottom_up_walk::visit(QPDFObjectHandle object) {
    if (nodes_.count(id_of(object.getObjGen()))) return;
    push(object);
    while (!frames_.empty()) {
        frame& top = frames_.back();
        if (top.next == top.edges.size()) {
            object_id done = top.id;
            frames_.pop_back();
            close(done);
            if (!frames_.empty()) {
                node& parent = nodes_[frames_.back().id];
                const node& child = nodes_[done];
                parent.low = std::min(parent.low, child.low);
                parent.in_cycle = parent.in_cycle || child.in_cycle;
            }
            continue;
        }
        object_id next = top.edges[top.next++];
        auto found = nodes_.find(next);
        if (found == nodes_.end()) {
            push(merged_.getObjectByObjGen(og_of(next)));
            continue;
        }
        node& here = nodes_[top.id];
        if (found->second.on_stack) {
            here.low = std::min(here.low, found->second.index);
            here.in_cycle = true;  // also a reference to itself
        } else {
            here.in_cycle = here.in_cycle || found->second.in_cycle;
        }
    }
}

// Pops `id`'s component once `id` is its root: an object alone and outside
// any cycle is ready, everything it refers to having come before it.
void bottom_up_walk::close(object_id id) {
    node& n = nodes_[id];
    if (n.low != n.index) return;
    bool alone = stack_.back() == id;
    while (true) {
        object_id member = stack_.back();
        stack_.pop_back();
        node& m = nodes_[member];
        m.on_stack = false;
        m.in_cycle = m.in_cycle || !alone;
        if (member == id) break;
    }
    if (!n.in_cycle) order.push_back(id);
}

// An object's contents as text, with every reference by the object it now
// stands for, and a stream's /Length left out (the writer sets it): equal
// texts mean equal objects. Lengths go before strings and names. Without
// `same`, references are written without their numbers.
class signature_writer {
  public:
    explicit signature_writer(const std::unordered_map<object_id, object_id>* same) : same_(same) {}

    std::string of(QPDFObjectHandle object) {
        out_.clear();
        if (object.isStream()) {
            out_ += "stream";
            write_dictionary(object.getDict(), true);
        } else {
            write_direct(object);
        }
        return out_;
    }

  private:
    void write(QPDFObjectHandle value) {
        if (value.isIndirect() && !same_) {
            out_ += 'R';
        } else if (value.isIndirect()) {
            auto found = same_->find(id_of(value.getObjGen()));
            QPDFObjGen og = found == same_->end() ? value.getObjGen() : og_of(found->second);
            out_ += 'R';
            out_ += std::to_string(og.getObj());
            out_ += '.';
            out_ += std::to_string(og.getGen());
            out_ += ';';
        } else {
            write_direct(value);
        }
    }

    void counted(char kind, const std::string& text) {
        out_ += kind;
        out_ += std::to_string(text.size());
        out_ += ':';
        out_ += text;
    }

    void write_dictionary(QPDFObjectHandle dict, bool stream) {
        out_ += "<<";
        for (auto& [key, value] : dict.getDictAsMap()) {
            if ((stream && key == "/Length") || value.isNull()) continue;
            counted('K', key);
            write(value);
        }
        out_ += ">>";
    }

    void write_direct(QPDFObjectHandle value) {
        if (value.isDictionary()) {
            write_dictionary(value, false);
        } else if (value.isArray()) {
            out_ += "[";
            for (auto& item : value.getArrayAsVector()) write(item);
            out_ += "]";
        } else if (value.isName()) {
            counted('N', value.getName());
        } else if (value.isString()) {
            counted('S', value.getStringValue());
        } else {
            counted('V', value.unparse());  // numbers, booleans, null
        }
    }

    const std::unordered_map<object_id, object_id>* same_;
    std::string out_;
};

std::vector<object_id> bottom_up_order(QPDF& merged) {
    bottom_up_walk walk(merged);
    for (QPDFObjectHandle page : merged.getAllPages()) walk.from(page.getKey("/Resources"));
    return std::move(walk.order);
}

// Feeds what passes through it to SHA-256.
class digest_pipeline : public Pipeline {
  public:
    digest_pipeline() : Pipeline("digest", nullptr), crypto_(QPDFCryptoProvider::getImpl()) { crypto_->SHA2_init(256); }
    void write(unsigned char const* data, size_t len) override {
        if (len > 0) crypto_->SHA2_update(data, len);
    }
    void finish() override {}
    digest result() {
        crypto_->SHA2_finalize();
        std::string raw = crypto_->SHA2_digest();
        digest d{};
        std::memcpy(d.data(), raw.data(), std::min(raw.size(), d.size()));
        return d;
    }

  private:
    std::shared_ptr<QPDFCryptoImpl> crypto_;
};

// The digest of `text` after that of a stream's raw bytes, read piece by
// piece, never whole; none when they cannot be read.
std::optional<digest> stream_digest(QPDFObjectHandle stream, const std::string& text) {
    try {
        digest_pipeline data;
        bool attempted = false;
        if (!stream.pipeStreamData(&data, &attempted, 0, qpdf_dl_none, true, false)) return std::nullopt;
        digest d = data.result();
        digest_pipeline both;
        both.write(d.data(), d.size());
        both.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return both.result();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

digest text_digest(const std::string& text) {
    digest_pipeline d;
    d.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return d.result();
}

bool same_raw_bytes(QPDFObjectHandle a, QPDFObjectHandle b) {
    try {
        auto x = a.getRawStreamData(), y = b.getRawStreamData();
        return x->getSize() == y->getSize() &&
               (x->getSize() == 0 || std::memcmp(x->getBuffer(), y->getBuffer(), x->getSize()) == 0);
    } catch (const std::exception&) {
        return false;
    }
}

// Finds, for each object of `order` in turn, an equal one met before.
class sharer {
  public:
    explicit sharer(QPDF& merged) : merged_(merged), signature_(&same), blind_(nullptr) {}

    // Streams are read only when another one has the same dictionary, seen
    // without the numbers of the objects it refers to: counts those.
    void count_alike(const std::vector<object_id>& order) {
        for (object_id id : order) {
            auto object = merged_.getObjectByObjGen(og_of(id));
            if (object.isStream()) ++alike_[std::hash<std::string>{}(blind_.of(object))];
        }
    }

    void add(object_id id);

    // Each object that has an equal one met before, and that one.
    std::unordered_map<object_id, object_id> same;

  private:
    QPDF& merged_;
    signature_writer signature_, blind_;
    std::unordered_map<std::size_t, std::uint32_t> alike_;
    std::unordered_map<digest, object_id, digest_hash> first_of_;
};

void sharer::add(object_id id) {
    QPDFObjectHandle object = merged_.getObjectByObjGen(og_of(id));
    if (!replaceable(object)) return;
    if (object.isStream() && alike_[std::hash<std::string>{}(blind_.of(object))] < 2) return;
    std::string text = signature_.of(object);
    digest key;
    if (object.isStream()) {
        auto d = stream_digest(object, text);
        if (!d) return;
        key = *d;
    } else {
        key = text_digest(text);
    }
    auto [first, inserted] = first_of_.try_emplace(key, id);
    if (inserted) return;
    // Equal digests: the objects are compared in full before one replaces the other.
    QPDFObjectHandle earlier = merged_.getObjectByObjGen(og_of(first->second));
    if (signature_.of(earlier) != text) return;
    if (object.isStream() && !same_raw_bytes(object, earlier)) return;
    same.emplace(id, first->second);
}

// Points every reference to an object of `same` at its equal instead.
void redirect_references(QPDF& merged, const std::unordered_map<object_id, object_id>& same) {
    auto swap = [&](QPDFObjectHandle value) -> std::optional<QPDFObjectHandle> {
        if (!value.isIndirect()) return std::nullopt;
        auto found = same.find(id_of(value.getObjGen()));
        if (found == same.end()) return std::nullopt;
        return merged.getObjectByObjGen(og_of(found->second));
    };
    std::vector<QPDFObjectHandle> todo = merged.getAllObjects();
    while (!todo.empty()) {
        QPDFObjectHandle object = todo.back();
        todo.pop_back();
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
            int n = object.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                auto item = object.getArrayItem(i);
                if (auto other = swap(item))
                    object.setArrayItem(i, *other);
                else if (!item.isIndirect())
                    todo.push_back(item);
            }
        } else if (object.isDictionary()) {
            for (auto& [key, value] : object.getDictAsMap()) {
                if (auto other = swap(value))
                    object.replaceKey(key, *other);
                else if (!value.isIndirect())
                    todo.push_back(value);
            }
        }
    }
}

}  // namespace

void share_identical_objects(QPDF& merged) {
    sharer finder(merged);
    try {
        std::vector<object_id> order = bottom_up_order(merged);
        finder.count_alike(order);
        for (object_id id : order) finder.add(id);
    } catch (const std::exception&) {
        return;  // an object that cannot be read: nothing is shared
    }
    if (!finder.same.empty()) redirect_references(merged, finder.same);
}

}  // namespace sheaf
