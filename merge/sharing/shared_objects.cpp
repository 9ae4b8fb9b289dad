#include "merge/sharing/shared_objects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "merge/common/damage.h"
#include "merge/common/entry.h"

namespace sheaf {

namespace {

// An object's number and generation in one value, for compact tables.
using object_id = std::uint64_t;

object_id id_of(QPDFObjGen og) {
    return (std::uint64_t(std::uint32_t(og.getObj())) << 32) | std::uint32_t(og.getGen());
}

// What a stream's bytes and dictionary hash to (running_hash).
using digest = std::uint64_t;

// Whether `key` is one of `names`: a handful of short names, looked at for
// every entry of every object walked, where a tree of strings cost more.
bool one_of(const std::string& key, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (key == name) return true;
    return false;
}

// Entries whose value is something with an identity of its own (optional
// content, marked-content properties, structure, files, actions, parents):
// followed nowhere, and compared by object number.
bool keeps_identity(const std::string& key) {
    return one_of(key, {"/OC", "/Properties", "/Ref", "/Parent", "/P", "/Annots", "/A", "/AA", "/Dest", "/F", "/UF",
                        "/FS", "/EF", "/RF"});
}

// What may be below a page's resources and still be shared: no /Type, or
// one of these. Anything else (a page, an annotation, an optional content
// group, a structure element, a file spec dictionary) is a leaf.
bool resource_kind(QPDFObjectHandle object) {
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) return object.isArray();
    QPDFObjectHandle type = entry(dict, "/Type");
    return !type.isName() || one_of(type.getName(), {"/XObject", "/Font", "/FontDescriptor", "/ExtGState", "/Pattern",
                                                     "/Encoding", "/Metadata", "/Halftone", "/Mask", "/Group", "/CMap",
                                                     "/Shading"});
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

// Where a dictionary sits. The keys of a resource dictionary's name tables
// (/XObject, /Font ...), and of an appearance dictionary's states, are names
// the document chose, not entries with a meaning: an image named /F is an
// image like any other.
enum class place : unsigned char { ordinary, resources, appearances, names };

bool name_table(const std::string& key) {
    return one_of(key, {"/XObject", "/Font", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/Properties"});
}

// Where the value of `key` in a dictionary at `container` sits.
place place_of(place container, const std::string& key) {
    if (container == place::names) return place::ordinary;  // a named resource
    if (container == place::resources && name_table(key)) return place::names;
    if (container == place::appearances) return place::names;  // the states of /N, /R or /D
    return key == "/Resources" ? place::resources : place::ordinary;
}

// Whether the entry `key` of a dictionary at `container` is followed
// nowhere: names in a name table are never such keys.
bool identity_entry(place container, const std::string& key) {
    return container != place::names && keeps_identity(key);
}

// Calls `visit(inner, value)` for every value held directly in `object` (a
// stream's dictionary for a stream), which sits at `where`, going into direct
// arrays and dictionaries but not into entries that keep their identity;
// `inner` is where the value sits. `visit` returns whether to go into a
// direct container. Nesting is bounded by check_nesting.
template <class Visit>
void each_value(QPDFObjectHandle object, place where, Visit& visit) {
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
        for (auto& item : object.getArrayAsVector())
            if (visit(place::ordinary, item) && !item.isIndirect()) each_value(item, place::ordinary, visit);
    } else if (object.isDictionary()) {
        for (auto& [entry, value] : object.getDictAsMap()) {
            if (identity_entry(where, entry)) continue;
            place inner = place_of(where, entry);
            if (visit(inner, value) && !value.isIndirect()) each_value(value, inner, visit);
        }
    }
}

// Like each_value; a value for which `other(where, value)` gives an object is
// replaced by that object.
template <class Other>
void replace_values(QPDFObjectHandle object, place where, Other& other) {
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
        int n = object.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle item = object.getArrayItem(i);
            if (const QPDFObjectHandle* equal = other(place::ordinary, item))
                object.setArrayItem(i, *equal);
            else if (!item.isIndirect())
                replace_values(item, place::ordinary, other);
        }
    } else if (object.isDictionary()) {
        for (auto& [entry, value] : object.getDictAsMap()) {
            if (identity_entry(where, entry)) continue;
            place inner = place_of(where, entry);
            if (const QPDFObjectHandle* equal = other(inner, value))
                object.replaceKey(entry, *equal);
            else if (!value.isIndirect())
                replace_values(value, inner, other);
        }
    }
}

// A stream's dictionary as text, without its /Length (the writer sets it).
// Names, strings and numbers are written as QPDF writes them, so equal
// texts mean equal dictionaries.
std::string stream_dictionary_text(QPDFObjectHandle stream) {
    std::string text = "<<";
    for (auto& [key, value] : stream.getDict().getDictAsMap()) {
        if (key == "/Length" || value.isNull()) continue;
        text += QPDFObjectHandle::newName(key).unparse();
        text += ' ';
        text += value.unparse();
        text += ' ';
    }
    return text + ">>";
}

// A 64-bit hash of bytes fed in pieces of any size, taken eight bytes at a
// time. Equal hashes only say which streams to compare byte for byte, so it
// need not resist collisions; a cryptographic digest cost a sixth of a
// whole run on many small sources.
class running_hash {
  public:
    void add(const unsigned char* data, std::size_t len) {
        length_ += len;
        if (held_ > 0) {
            while (held_ < 8 && len > 0) {
                tail_[held_++] = *data++;
                --len;
            }
            if (held_ < 8) return;
            mix(word(tail_));
            held_ = 0;
        }
        for (; len >= 8; data += 8, len -= 8) mix(word(data));
        while (len > 0) {
            tail_[held_++] = *data++;
            --len;
        }
    }
    std::uint64_t result() const {
        std::uint64_t last = 0;
        std::memcpy(&last, tail_, held_);
        std::uint64_t h = (h_ ^ last ^ length_) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
        h *= 0x94d049bb133111ebULL;
        return h ^ (h >> 29);
    }

  private:
    static std::uint64_t word(const unsigned char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    void mix(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9e3779b97f4a7c15ULL;
        h_ ^= h_ >> 32;
    }
    std::uint64_t h_ = 0x243f6a8885a308d3ULL;
    std::uint64_t length_ = 0;
    unsigned char tail_[8] = {};
    std::size_t held_ = 0;
};

// Hashes what passes through it (unless told not to), and checks it against
// `expected` bytes when there are some.
class digest_pipeline : public Pipeline {
  public:
    explicit digest_pipeline(const std::string* expected = nullptr, bool hashing = true)
        : Pipeline("digest", nullptr), hashing_(hashing), expected_(expected) {}
    void write(unsigned char const* data, size_t len) override {
        if (len == 0) return;
        if (hashing_) hash_.add(data, len);
        if (expected_ && matches_)
            matches_ = len <= expected_->size() - seen_ && std::memcmp(expected_->data() + seen_, data, len) == 0;
        seen_ += len;
    }
    void finish() override {}
    digest result() const { return hashing_ ? hash_.result() : 0; }
    bool matched() const { return expected_ && matches_ && seen_ == expected_->size(); }

  private:
    bool hashing_;
    running_hash hash_;
    const std::string* expected_;
    std::size_t seen_ = 0;
    bool matches_ = true;
};

// The digest of a stream's bytes and its dictionary, from that of its bytes.
digest with_dictionary(digest bytes, const std::string& dictionary) {
    running_hash both;
    both.add(reinterpret_cast<const unsigned char*>(&bytes), sizeof bytes);
    both.add(reinterpret_cast<const unsigned char*>(dictionary.data()), dictionary.size());
    return both.result();
}

// A stream read once: the digest of its raw bytes and its dictionary's
// text (when asked for), and whether the bytes were the ones expected.
struct stream_reading {
    digest key;
    bool matched = false;
};

// Reads a stream's raw (still encoded) bytes piece by piece, never whole;
// none when they cannot be read.
std::optional<stream_reading> read_stream(QPDFObjectHandle stream, const std::string& dictionary,
                                          const std::string* expected, bool hashing = true) {
    std::optional<stream_reading> reading;
    carry_part("stream", [&] {
        digest_pipeline data(expected, hashing);
        bool attempted = false;
        if (stream.pipeStreamData(&data, &attempted, 0, qpdf_dl_none, true, false))
            reading = stream_reading{with_dictionary(data.result(), dictionary), data.matched()};
    });
    return reading;
}

// Keeps what passes through it, up to a limit.
class keeping_pipeline : public Pipeline {
  public:
    explicit keeping_pipeline(std::size_t limit) : Pipeline("keep", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (!within_) return;
        within_ = len <= limit_ - bytes.size();
        if (within_)
            bytes.append(reinterpret_cast<const char*>(data), len);
        else
            std::string().swap(bytes);
    }
    void finish() override {}
    std::string bytes;
    bool within() const { return within_; }

  private:
    std::size_t limit_;
    bool within_ = true;
};

// A stream's raw bytes, when they can be read and are at most `limit` long.
std::optional<std::string> raw_bytes(QPDFObjectHandle stream, std::size_t limit) {
    std::optional<std::string> bytes;
    carry_part("stream", [&] {
        keeping_pipeline keep(limit);
        bool attempted = false;
        if (stream.pipeStreamData(&keep, &attempted, 0, qpdf_dl_none, true, false) && keep.within())
            bytes = std::move(keep.bytes);
    });
    return bytes;
}

// How many bytes of streams met again are kept to compare the next ones
// with, instead of being read again each time; and how long a stream can be
// and still be shared (its equal is read whole to be compared with it).
constexpr std::size_t kept_bytes_limit = std::size_t(32) << 20;

// Remembers the objects met so far and finds, for a new one, an equal one
// among them. Its references must already point at the objects they stand
// for: its text then says all there is to compare.
class equal_finder {
  public:
    explicit equal_finder(const stream_lengths& lengths) : lengths_(lengths) {}

    // The earlier object equal to `object`, or none; `object` is met from now on.
    std::optional<QPDFObjectHandle> earlier(QPDFObjectHandle object) {
        return object.isStream() ? earlier_stream(object) : earlier_object(object);
    }

  private:
    std::optional<QPDFObjectHandle> earlier_object(QPDFObjectHandle object);
    std::optional<QPDFObjectHandle> earlier_stream(QPDFObjectHandle stream);

    // The first object met with each hash of its text, and the text of those
    // met again (what is shared, few); a hash only says where to look.
    std::unordered_map<std::size_t, QPDFObjectHandle> first_object_;
    std::unordered_map<object_id, std::string> text_of_shared_;
    // Streams are read only once another is alike, and compared with the
    // first of those as they are read. Each kind: its first stream, once
    // read its dictionary's text and its bytes (within kept_bytes_limit),
    // and the others met that are not equal to it. Only once a kind has two
    // such streams, or its first is not kept, are digests taken, to find an
    // equal among them: a stream of a kind found in most sources (a logo)
    // costs one reading, and a stream that has no equal one or two.
    struct alike {
        QPDFObjectHandle first;
        bool read = false;
        std::string dictionary;
        std::optional<std::string> bytes;
        std::vector<QPDFObjectHandle> not_digested;
        bool digested = false;  // the others are in first_stream_, and all to come
    };
    void read_first(alike& a);
    void take_digests(alike& a);
    std::unordered_map<std::size_t, alike> alike_;
    std::unordered_map<digest, QPDFObjectHandle> first_stream_;
    std::size_t kept_bytes_ = 0;
    const stream_lengths& lengths_;
};

std::optional<QPDFObjectHandle> equal_finder::earlier_object(QPDFObjectHandle object) {
    std::string text = object.unparseResolved();
    auto [first, inserted] = first_object_.try_emplace(std::hash<std::string>{}(text), object);
    if (inserted) return std::nullopt;
    auto [known, first_time] = text_of_shared_.try_emplace(id_of(first->second.getObjGen()));
    if (first_time) known->second = first->second.unparseResolved();
    if (known->second != text) return std::nullopt;
    return first->second;
}

void equal_finder::read_first(alike& a) {
    a.read = true;
    a.dictionary = stream_dictionary_text(a.first);
    if (auto bytes = raw_bytes(a.first, kept_bytes_limit - kept_bytes_)) {
        kept_bytes_ += bytes->size();
        a.bytes = std::move(bytes);
        return;
    }
    // Not kept: it is found through its digest, as the others.
    a.digested = true;
    if (auto reading = read_stream(a.first, a.dictionary, nullptr)) first_stream_.try_emplace(reading->key, a.first);
}

void equal_finder::take_digests(alike& a) {
    a.digested = true;
    for (auto& other : a.not_digested) {
        auto dictionary = stream_dictionary_text(other);
        if (auto reading = read_stream(other, dictionary, nullptr)) first_stream_.try_emplace(reading->key, other);
    }
    a.not_digested.clear();
}

std::optional<QPDFObjectHandle> equal_finder::earlier_stream(QPDFObjectHandle stream) {
    std::string dictionary = stream_dictionary_text(stream);
    // Alike: the same dictionary and, where it is known, the same length in
    // its source. The length only says which streams to read (the bytes
    // decide), but large streams of one kind (a scanner's pages) mostly
    // differ in it.
    std::string kind = dictionary + std::to_string(lengths_.of(stream.getObjGen()));
    auto [entry, inserted] = alike_.try_emplace(std::hash<std::string>{}(kind), alike{stream, false, {}, {}, {}, false});
    if (inserted) return std::nullopt;
    alike& a = entry->second;
    if (!a.read) read_first(a);
    if (!a.digested && !a.not_digested.empty()) take_digests(a);
    // One reading says whether the bytes are the first's, and gives the digest when needed.
    auto reading = read_stream(stream, dictionary, a.bytes ? &*a.bytes : nullptr, a.digested);
    if (!reading) return std::nullopt;
    if (reading->matched && a.dictionary == dictionary) return a.first;
    if (!a.digested) {
        a.not_digested.push_back(stream);
        return std::nullopt;
    }
    auto [earlier, new_digest] = first_stream_.try_emplace(reading->key, stream);
    if (new_digest) return std::nullopt;
    // Equal digests: compared in full before one replaces the other.
    if (stream_dictionary_text(earlier->second) != dictionary) return std::nullopt;
    auto bytes = raw_bytes(earlier->second, kept_bytes_limit);
    auto again = bytes ? read_stream(stream, dictionary, &*bytes) : std::nullopt;
    if (!again || !again->matched) return std::nullopt;
    return earlier->second;
}

// Walks the objects below the pages' resources bottom-up (Tarjan's strongly
// connected components, with an explicit stack) and settles each as it is
// done, after everything it refers to: its references to objects found
// equal to earlier ones are pointed at those, and then it is compared with
// the objects met before it. Objects in a cycle, and the objects that refer
// to one, are never replaced by another.
class sharing_walk {
  public:
    explicit sharing_walk(const stream_lengths& lengths) : finder_(lengths) {}

    // Walks what `value`, which sits at `where`, refers to; the result is
    // what the entry holding it should now be, when it changes.
    std::optional<QPDFObjectHandle> from(QPDFObjectHandle value, place where);

  private:
    struct node {
        // Object numbers are ints: so are the counts of objects met. Small
        // nodes keep the table by number small where objects are many.
        std::uint32_t index, low;
        bool on_stack = true;
        bool in_cycle = false;  // in one or refers to one
    };
    // A reference to follow, and where what it points to sits.
    struct edge {
        QPDFObjGen id;
        place where;
    };
    struct frame {
        QPDFObjGen id;
        QPDFObjectHandle object;
        place where;
        std::vector<edge> edges;
        std::size_t next = 0;
    };
    struct waiting {
        QPDFObjGen id;
        QPDFObjectHandle object;
        place where;
    };

    // The object `value` stands for, if another than itself.
    const QPDFObjectHandle* equal_of(const QPDFObjectHandle& value) const {
        if (!value.isIndirect()) return nullptr;
        return same_.find(value.getObjGen());
    }

    // Whether `value` is followed: known without looking when the walk has
    // been there already (the pages of one source share their resources).
    bool reached(const QPDFObjectHandle& value) const {
        return value.isIndirect() && (nodes_.contains(value.getObjGen()) || followed(value));
    }

    void repoint(QPDFObjectHandle object, place where) {
        auto other = [&](place, const QPDFObjectHandle& value) { return equal_of(value); };
        replace_values(object, where, other);
    }

    std::vector<edge> edges_of(QPDFObjectHandle object, place where) {
        std::vector<edge> edges;
        auto collect = [&](place inner, const QPDFObjectHandle& value) {
            if (reached(value)) edges.push_back({value.getObjGen(), inner});
            return true;
        };
        each_value(object, where, collect);
        return edges;
    }

    void push(QPDFObjectHandle object, place where) {
        QPDFObjGen id = object.getObjGen();
        nodes_.insert(id, node{counter_, counter_});
        ++counter_;
        stack_.push_back({id, object, where});
        frames_.push_back(frame{id, object, where, edges_of(object, where)});
    }

    void visit(QPDFObjectHandle object, place where);
    void close(const frame& done);

    by_object<node> nodes_;
    std::vector<waiting> stack_;
    std::vector<frame> frames_;
    std::uint32_t counter_ = 0;
    // Each object found equal to one met before it, and that one.
    by_object<QPDFObjectHandle> same_;
    equal_finder finder_;
};

std::optional<QPDFObjectHandle> sharing_walk::from(QPDFObjectHandle value, place where) {
    if (followed(value)) {
        visit(value, where);
        if (const QPDFObjectHandle* equal = equal_of(value)) return *equal;
        return std::nullopt;
    }
    auto visited = [&](place where, const QPDFObjectHandle& value) -> const QPDFObjectHandle* {
        if (!reached(value)) return nullptr;
        visit(value, where);
        return equal_of(value);
    };
    replace_values(value, where, visited);
    return std::nullopt;
}

void sharing_walk::visit(QPDFObjectHandle object, place where) {
    if (nodes_.contains(object.getObjGen())) return;
    push(object, where);
    while (!frames_.empty()) {
        frame& top = frames_.back();
        if (top.next == top.edges.size()) {
            frame done = std::move(top);
            frames_.pop_back();
            close(done);
            if (!frames_.empty()) {
                node& parent = *nodes_.find(frames_.back().id);
                const node& child = *nodes_.find(done.id);
                parent.low = std::min(parent.low, child.low);
                parent.in_cycle = parent.in_cycle || child.in_cycle;
            }
            continue;
        }
        edge next = top.edges[top.next++];
        const node* found = nodes_.find(next.id);
        if (!found) {
            push(top.object.getOwningQPDF()->getObjectByObjGen(next.id), next.where);
            continue;
        }
        node& here = *nodes_.find(top.id);
        if (found->on_stack) {
            here.low = std::min(here.low, found->index);
            here.in_cycle = true;  // also a reference to itself
        } else {
            here.in_cycle = here.in_cycle || found->in_cycle;
        }
    }
}

// Once `done` is the root of its component, settles the component: an
// object alone and outside any cycle may be replaced by an equal one met
// before, everything it refers to being settled already.
void sharing_walk::close(const frame& done) {
    node& n = *nodes_.find(done.id);
    if (n.low != n.index) return;
    if (stack_.back().id != done.id) {  // a cycle: its members keep their identity
        while (true) {
            waiting member = stack_.back();
            stack_.pop_back();
            node& m = *nodes_.find(member.id);
            m.on_stack = false;
            m.in_cycle = true;
            repoint(member.object, member.where);
            if (member.id == done.id) return;
        }
    }
    stack_.pop_back();
    n.on_stack = false;
    if (std::any_of(done.edges.begin(), done.edges.end(), [&](const edge& e) { return same_.contains(e.id); }))
        repoint(done.object, done.where);
    if (n.in_cycle || !replaceable(done.object)) return;
    if (auto equal = finder_.earlier(done.object)) same_.insert(done.id, *equal);
}

}  // namespace

void stream_lengths::note(QPDF& merged, QPDFObjectHandle stream, std::unordered_set<std::uint64_t>& seen) {
    if (!stream.isIndirect() || !stream.isStream() || !seen.insert(id_of(stream.getObjGen())).second) return;
    auto length = stream.getDict().getKey("/Length");
    // Copied with its page already: this only looks the copy up.
    if (length.isInteger()) lengths_.insert(merged.copyForeignObject(stream).getObjGen(), length.getIntValue());
}

void stream_lengths::add_source(QPDF& merged, QPDF& source) {
    std::unordered_set<std::uint64_t> seen;
    auto in = [](QPDFObjectHandle dict, const char* key) {
        return dict.isDictionary() ? entry(dict, key) : null_object();
    };
    // A damaged part: its streams are read to be compared, as any whose length is not known.
    carry_part("stream lengths", [&] {
        for (QPDFObjectHandle page : source.getAllPages()) {
            // A page's content: pages made from one template often share it.
            auto contents = in(page, "/Contents");
            if (contents.isArray())
                for (auto& part : contents.getArrayAsVector()) note(merged, part, seen);
            else
                note(merged, contents, seen);
            auto resources = in(page, "/Resources");
            auto xobjects = in(resources, "/XObject");
            if (xobjects.isDictionary())
                for (auto& [name, xobject] : xobjects.getDictAsMap()) note(merged, xobject, seen);
            auto fonts = in(resources, "/Font");
            if (!fonts.isDictionary()) continue;
            for (auto& [name, font] : fonts.getDictAsMap()) {
                if (!font.isIndirect() || !seen.insert(id_of(font.getObjGen())).second) continue;
                auto descendants = in(font, "/DescendantFonts");
                auto descriptor = in(descendants.isArray() && descendants.getArrayNItems() > 0
                                         ? descendants.getArrayItem(0)
                                         : font,
                                     "/FontDescriptor");
                for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
                    note(merged, in(descriptor, key), seen);
            }
        }
    });
}

long long stream_lengths::of(QPDFObjGen copy) const {
    const long long* found = lengths_.find(copy);
    return found ? *found : -1;
}

void share_identical_objects(QPDF& merged, const stream_lengths& lengths) {
    sharing_walk walk(lengths);
    // Makes `dict`'s entry `key`, which sits at `where`, point at what is shared.
    auto share_entry = [&](QPDFObjectHandle dict, const char* key, place where) {
        if (!dict.isDictionary() || !dict.hasKey(key)) return;
        if (auto equal = walk.from(dict.getKey(key), where)) dict.replaceKey(key, *equal);
    };
    // An object that cannot be read: sharing stops there. What was pointed
    // at an equal object so far stays so.
    carry_part("shared objects", [&] {
        for (QPDFObjectHandle page : merged.getAllPages()) {
            share_entry(page, "/Resources", place::resources);
            share_entry(page, "/Contents", place::ordinary);
            // The annotations stay each page's own; what they look like may be shared.
            auto annots = entry(page, "/Annots");
            if (annots.isArray())
                for (QPDFObjectHandle annot : annots.getArrayAsVector()) share_entry(annot, "/AP", place::appearances);
        }
        share_entry(entry(merged.getRoot(), "/AcroForm"), "/DR", place::resources);
    });
}

}  // namespace sheaf
