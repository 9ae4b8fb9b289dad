#include "merge/document/article_threads.h"

#include <map>
#include <set>

#include "merge/document/part_table.h"

namespace sheaf {

namespace {

using page_map = std::map<QPDFObjGen, QPDFObjectHandle>;

// The beads of a thread, from its first along /N until the chain closes.
std::vector<QPDFObjectHandle> beads_of(QPDFObjectHandle thread) {
    std::vector<QPDFObjectHandle> beads;
    std::set<QPDFObjGen> seen;
    for (auto bead = thread.getKey("/F"); bead.isDictionary() && bead.isIndirect(); bead = bead.getKey("/N"))
        if (!seen.insert(bead.getObjGen()).second)
            break;
        else
            beads.push_back(bead);
    return beads;
}

// Copies one thread; true when each of its beads lies on a page of `pages`.
// A page copied before a later one had its copy takes its beads' /P as null.
bool copy_thread(QPDF& merged, QPDFObjectHandle thread, const page_map& pages, std::set<QPDFObjGen>& carried_beads,
                 QPDFObjectHandle threads) {
    auto beads = beads_of(thread);
    if (beads.empty()) return false;
    for (auto& bead : beads) {
        auto page = bead.getKey("/P");
        if (!page.isIndirect() || !pages.count(page.getObjGen())) return false;
    }
    threads.appendItem(merged.copyForeignObject(thread));
    for (auto& bead : beads) {
        auto copy = merged.copyForeignObject(bead);
        copy.replaceKey("/P", pages.at(bead.getKey("/P").getObjGen()));
        carried_beads.insert(copy.getObjGen());
    }
    return true;
}

// Takes off the pages' lists the beads of threads that were not carried.
void drop_orphan_beads(const std::vector<QPDFObjectHandle>& copies, const std::set<QPDFObjGen>& carried) {
    for (auto page : copies) {
        auto list = page.getKey("/B");
        if (list.isNull()) continue;
        auto kept = QPDFObjectHandle::newArray();
        if (list.isArray())
            for (auto& bead : list.getArrayAsVector())
                if (bead.isIndirect() && carried.count(bead.getObjGen())) kept.appendItem(bead);
        if (kept.getArrayNItems() > 0)
            page.replaceKey("/B", kept);
        else
            page.removeKey("/B");
    }
}

}  // namespace

void append_threads(QPDF& merged, QPDF& source, const source_parts& parts,
                    const std::vector<QPDFObjectHandle>& copies) {
    auto source_threads = parts["/Threads"];
    std::set<QPDFObjGen> carried;
    if (!source_threads.isNull()) {
        page_map pages;
        auto originals = source.getAllPages();
        for (std::size_t i = 0; i < originals.size() && i < copies.size(); ++i)
            pages[originals[i].getObjGen()] = copies[i];
        auto threads = merged.getRoot().getKey("/Threads");
        if (!threads.isArray()) {
            threads = merged.makeIndirectObject(QPDFObjectHandle::newArray());
            merged.getRoot().replaceKey("/Threads", threads);
        }
        for (auto& thread : source_threads.getArrayAsVector())
            if (thread.isDictionary() && thread.isIndirect()) copy_thread(merged, thread, pages, carried, threads);
        if (threads.getArrayNItems() == 0) merged.getRoot().removeKey("/Threads");
    }
    drop_orphan_beads(copies, carried);
}

}  // namespace sheaf
