#include "PageReferences.h"

#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EditJournal.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;
using IdSet = std::unordered_set<QPDFObjGen, QPDFObjGenHash>;

std::vector<Handle> items(Handle value) {
    if (value.isArray()) return value.getArrayAsVector();
    if (value.isNull()) return {};
    return {value};
}

// An annotation that gives the structure's parent tree the entry `key`.
struct KeyedAnnotation {
    Handle annotation;
    long long key = 0;
};

// The parent tree entries a page gives: its own and its annotations'.
struct ParentTreeKeys {
    std::uint32_t position = 0;
    std::optional<long long> page_key;
    std::vector<KeyedAnnotation> annotations;
};

}  // namespace

struct PageReferenceIndex {
    bool readable = false;
    // The positions of the pages whose /Annots list each annotation.
    std::unordered_map<QPDFObjGen, std::vector<std::uint32_t>, QPDFObjGenHash> listed_on;
    // The pages that give the parent tree entries, in id order, and every
    // node of the tree with the arrays it holds: what removing entries
    // changes.
    std::vector<ParentTreeKeys> parent_tree_keys;
    std::vector<Handle> parent_tree_parts;
};

namespace {

void index_parent_tree(QPDF& pdf, const PagePositions& positions, PageReferenceIndex& index) {
    Handle tree = pdf.getRoot().getKey("/StructTreeRoot").getKey("/ParentTree");
    if (!tree.isDictionary()) return;
    std::vector<Handle> pending = {tree};
    std::unordered_set<const void*> seen;
    while (!pending.empty()) {
        Handle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary() || !seen.insert(node.getObjectPtr()).second) continue;
        index.parent_tree_parts.push_back(node);
        for (const char* key : {"/Nums", "/Limits"})
            if (node.getKey(key).isArray()) index.parent_tree_parts.push_back(node.getKey(key));
        Handle kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        index.parent_tree_parts.push_back(kids);
        for (auto& kid : kids.aitems()) pending.push_back(kid);
    }
    std::vector<std::pair<QPDFObjGen, std::uint32_t>> pages(positions.begin(), positions.end());
    std::sort(pages.begin(), pages.end());
    for (auto [id, position] : pages) {
        Handle page = pdf.getObject(id);
        if (!page.isDictionary()) continue;
        ParentTreeKeys keys;
        keys.position = position;
        if (page.getKey("/StructParents").isInteger()) keys.page_key = page.getKey("/StructParents").getIntValue();
        for (auto& annotation : items(page.getKey("/Annots")))
            if (annotation.isDictionary() && annotation.getKey("/StructParent").isInteger())
                keys.annotations.push_back({annotation, annotation.getKey("/StructParent").getIntValue()});
        if (keys.page_key || !keys.annotations.empty()) index.parent_tree_keys.push_back(std::move(keys));
    }
}

// The pages one selection keeps, with the annotations they still list.
class Pages {
  public:
    Pages(QPDF& pdf, const PageReferenceIndex& index, const PageSelection& selection)
        : index_(index), selection_(selection) {
        for (auto id : selection.kept) {
            Handle page = pdf.getObject(id);
            if (!page.isDictionary()) continue;
            for (auto& annotation : items(page.getKey("/Annots")))
                if (annotation.isIndirect()) annotations_kept_.insert(annotation.getObjGen());
        }
    }

    const PageSelection& selection() const { return selection_; }

    // A reference to an object that is no page the selection keeps.
    bool outside(Handle page) const {
        if (!page.isIndirect()) return false;
        auto at = selection_.position(page.getObjGen());
        return !at || !selection_.kept_at[*at];
    }

    // An annotation that sits on a dropped page: listed there, or naming it as
    // its page, and listed on no kept page.
    bool annotation_outside(Handle annotation) const {
        if (!annotation.isDictionary()) return false;
        if (annotation.isIndirect()) {
            if (annotations_kept_.contains(annotation.getObjGen())) return false;
            auto listed = index_.listed_on.find(annotation.getObjGen());
            if (listed != index_.listed_on.end())
                for (auto position : listed->second)
                    if (!selection_.kept_at[position]) return true;
        }
        return outside(annotation.getKey("/P"));
    }

    bool on_kept_page(Handle annotation) const {
        return annotation.isIndirect() && annotations_kept_.contains(annotation.getObjGen());
    }

  private:
    const PageReferenceIndex& index_;
    const PageSelection& selection_;
    IdSet annotations_kept_;
};

struct Step {
    QPDF& pdf;
    const PageReferenceIndex& index;
    const Pages& pages;
    EditJournal& journal;
    WalkVisits& visits;
};

// Marked content (a number or an MCR) and object references (OBJR) belong to
// their own Pg, or else to their element's.
bool kid_outside(Handle kid, bool element_outside, const Pages& pages) {
    if (kid.isInteger()) return element_outside;
    if (!kid.isDictionary()) return false;
    const bool mcr = kid.getKey("/Type").isNameAndEquals("/MCR");
    const bool objr = kid.getKey("/Type").isNameAndEquals("/OBJR");
    if (!mcr && !objr) return false;
    if (kid.hasKey("/Pg") ? pages.outside(kid.getKey("/Pg")) : element_outside) return true;
    return objr && pages.annotation_outside(kid.getKey("/Obj"));
}

void clear_structure_elements(const Step& step) {
    std::vector<Handle> pending = {step.pdf.getRoot().getKey("/StructTreeRoot")};
    std::unordered_set<QPDFObjGen, QPDFObjGenHash> seen;
    while (!pending.empty()) {
        Handle element = pending.back();
        pending.pop_back();
        // A loop in a damaged tree ends here.
        if (!element.isDictionary() || (element.isIndirect() && !seen.insert(element.getObjGen()).second)) continue;
        ++step.visits.structure_elements;
        const bool element_outside = step.pages.outside(element.getKey("/Pg"));
        if (element_outside) {
            step.journal.keep(element);
            element.removeKey("/Pg");
        }
        Handle k = element.getKey("/K");
        auto kids = items(k);
        std::vector<Handle> kept;
        for (auto& kid : kids) {
            if (kid_outside(kid, element_outside, step.pages)) continue;
            kept.push_back(kid);
            if (kid.isDictionary()) pending.push_back(kid);
        }
        if (kept.size() == kids.size()) continue;
        step.journal.keep(element);
        if (k.isArray())
            element.replaceKey("/K", Handle::newArray(kept));
        else
            element.removeKey("/K");
    }
}

void drop_parent_tree_entries(const Step& step) {
    Handle tree = step.pdf.getRoot().getKey("/StructTreeRoot").getKey("/ParentTree");
    if (!tree.isDictionary()) return;
    std::vector<long long> keys;
    for (const auto& page : step.index.parent_tree_keys) {
        if (step.pages.selection().kept_at[page.position]) continue;
        if (page.page_key) keys.push_back(*page.page_key);
        for (const auto& [annotation, key] : page.annotations)
            if (!step.pages.on_kept_page(annotation)) keys.push_back(key);
    }
    if (keys.empty()) return;
    // The tree changes its nodes where they stand.
    for (auto& part : step.index.parent_tree_parts) step.journal.keep(part);
    QPDFNumberTreeObjectHelper numbers(tree, step.pdf);
    for (auto key : keys) numbers.remove(key);
}

// Whether each field keeps a widget after those on dropped pages are removed
// from it; fields left without any are collected in `removed`. Depth first,
// kids in order, as deep as the tree goes.
bool keep_field(Handle top, const Step& step, IdSet& seen, IdSet& removed) {
    struct Frame {
        Handle field;
        std::vector<Handle> kids;
        std::size_t next = 0;
        std::vector<Handle> kept;
    };
    std::vector<Frame> frames;
    // The answer for a field that has no kids to judge, or none when its
    // frame was pushed.
    auto enter = [&](Handle field) -> std::optional<bool> {
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second)) return true;
        ++step.visits.fields;
        if (field.getKey("/Subtype").isNameAndEquals("/Widget") && step.pages.annotation_outside(field)) {
            if (field.isIndirect()) removed.insert(field.getObjGen());
            return false;
        }
        Handle kids = field.getKey("/Kids");
        if (!kids.isArray() || kids.getArrayNItems() == 0) return true;
        frames.push_back({field, kids.getArrayAsVector(), 0, {}});
        return std::nullopt;
    };
    auto finish = [&](Frame& frame) {
        if (frame.kept.size() == frame.kids.size()) return true;
        step.journal.keep(frame.field);
        frame.field.replaceKey("/Kids", Handle::newArray(frame.kept));
        if (!frame.kept.empty()) return true;
        if (frame.field.isIndirect()) removed.insert(frame.field.getObjGen());
        return false;
    };
    if (auto answer = enter(top)) return *answer;
    while (true) {
        if (frames.back().next < frames.back().kids.size()) {
            Handle kid = frames.back().kids[frames.back().next];
            auto answer = enter(kid);
            if (!answer) continue;
            Frame& frame = frames.back();
            if (*answer) frame.kept.push_back(kid);
            ++frame.next;
            continue;
        }
        const bool kept = finish(frames.back());
        frames.pop_back();
        if (frames.empty()) return kept;
        Frame& parent = frames.back();
        if (kept) parent.kept.push_back(parent.kids[parent.next]);
        ++parent.next;
    }
}

void drop_fields(const Step& step) {
    Handle form = step.pdf.getRoot().getKey("/AcroForm");
    Handle fields = form.getKey("/Fields");
    if (!fields.isArray()) return;
    IdSet seen, removed;
    std::vector<Handle> kept;
    for (auto& field : fields.aitems())
        if (keep_field(field, step, seen, removed)) kept.push_back(field);
    if (removed.empty()) return;
    step.journal.keep(form);
    form.replaceKey("/Fields", Handle::newArray(kept));
    // The calculation order names fields too.
    Handle order = form.getKey("/CO");
    if (!order.isArray()) return;
    std::vector<Handle> calculated;
    for (auto& field : order.aitems())
        if (!field.isIndirect() || !removed.contains(field.getObjGen())) calculated.push_back(field);
    form.replaceKey("/CO", Handle::newArray(calculated));
}

// The beads of every thread form a ring through N, starting at the thread's
// F. Each bead is walked once, however many threads lead to its ring: a
// kept bead's N becomes the next kept bead along the ring (its V the one
// before), and a thread starts at its first kept bead, or leaves when its
// ring keeps none.
void drop_beads(const Step& step) {
    auto bead_outside = [&](Handle bead) { return bead.isDictionary() && step.pages.outside(bead.getKey("/P")); };
    Handle root = step.pdf.getRoot();
    Handle threads = root.getKey("/Threads");
    if (threads.isArray()) {
        constexpr std::int64_t none = -1;
        std::vector<Handle> beads;
        std::unordered_map<const void*, std::int64_t> number;
        std::vector<Handle> thread_list = threads.getArrayAsVector();
        std::vector<std::int64_t> first(thread_list.size(), none);
        for (std::size_t t = 0; t < thread_list.size(); ++t) {
            Handle bead = thread_list[t].getKey("/F");
            if (bead.isDictionary()) {
                auto found = number.find(bead.getObjectPtr());
                first[t] = found != number.end() ? found->second : static_cast<std::int64_t>(beads.size());
            }
            for (; bead.isDictionary() && number.emplace(bead.getObjectPtr(), beads.size()).second;
                 bead = bead.getKey("/N"))
                beads.push_back(bead);
        }
        step.visits.beads += beads.size();
        const std::size_t count = beads.size();
        std::vector<std::int64_t> next(count, none);
        std::vector<char> dropped(count);
        for (std::size_t b = 0; b < count; ++b) {
            Handle n = beads[b].getKey("/N");
            if (n.isDictionary()) next[b] = number.at(n.getObjectPtr());
            dropped[b] = bead_outside(beads[b]);
        }
        // Along N from each bead: the first kept bead, and whether a dropped
        // one comes on the way or around the ring. Chains are followed once:
        // each bead's answer is kept once known.
        std::vector<std::int64_t> first_kept(count, none);
        std::vector<char> meets_dropped(count), state(count);  // state: 0 new, 1 on the path, 2 known
        for (std::size_t start = 0; start < count; ++start) {
            if (state[start]) continue;
            std::vector<std::int64_t> path;
            std::int64_t b = static_cast<std::int64_t>(start);
            while (b != none && !state[b]) {
                state[b] = 1;
                path.push_back(b);
                b = next[b];
            }
            std::size_t tail = path.size();  // where the path's own ring begins, if it closes one
            if (b != none && state[b] == 1) {
                tail = static_cast<std::size_t>(std::find(path.begin(), path.end(), b) - path.begin());
                std::int64_t kept = none;
                bool any_dropped = false;
                for (std::size_t i = tail; i < path.size(); ++i) any_dropped = any_dropped || dropped[path[i]];
                // Twice around, last first, so that each bead sees the first kept
                // bead from it on.
                for (std::size_t round = 0; round < 2; ++round)
                    for (std::size_t i = path.size(); i-- > tail;) {
                        if (!dropped[path[i]]) kept = path[i];
                        first_kept[path[i]] = kept;
                    }
                for (std::size_t i = tail; i < path.size(); ++i) {
                    meets_dropped[path[i]] = any_dropped;
                    state[path[i]] = 2;
                }
                b = none;
            }
            for (std::size_t i = tail; i-- > 0;) {
                const std::int64_t at = path[i], after = next[at];
                first_kept[at] = !dropped[at] ? at : after == none ? none : first_kept[after];
                meets_dropped[at] = dropped[at] || (after != none && meets_dropped[after]);
                state[at] = 2;
            }
        }
        for (std::size_t b = 0; b < count; ++b) {
            if (dropped[b] || !meets_dropped[b] || next[b] == none) continue;
            const std::int64_t after = first_kept[next[b]];
            if (after == none) continue;
            step.journal.keep(beads[b]);
            step.journal.keep(beads[after]);
            beads[b].replaceKey("/N", beads[after]);
            beads[after].replaceKey("/V", beads[b]);
        }
        std::vector<Handle> kept_threads;
        for (std::size_t t = 0; t < thread_list.size(); ++t) {
            Handle thread = thread_list[t];
            if (first[t] == none || !meets_dropped[first[t]]) {
                kept_threads.push_back(thread);
                continue;
            }
            if (first_kept[first[t]] == none) continue;
            step.journal.keep(thread);
            thread.replaceKey("/F", beads[first_kept[first[t]]]);
            kept_threads.push_back(thread);
        }
        if (kept_threads.size() != thread_list.size()) {
            step.journal.keep(root);
            if (kept_threads.empty())
                root.removeKey("/Threads");
            else
                root.replaceKey("/Threads", Handle::newArray(kept_threads));
        }
    }
    for (auto id : step.pages.selection().kept)
        keep_array_items(step.journal, step.pdf.getObject(id), "/B", [&](Handle bead) { return !bead_outside(bead); });
}

}  // namespace

std::shared_ptr<const PageReferenceIndex> index_page_references(QPDF& pdf, const PagePositions& positions) {
    auto index = std::make_shared<PageReferenceIndex>();
    try {
        for (auto [id, position] : positions) {
            Handle page = pdf.getObject(id);
            if (!page.isDictionary()) continue;
            for (auto& annotation : items(page.getKey("/Annots")))
                if (annotation.isIndirect()) {
                    auto& listed = index->listed_on[annotation.getObjGen()];
                    if (listed.empty() || listed.back() != position) listed.push_back(position);
                }
        }
        index->readable = true;
    } catch (const std::exception&) {
        return index;
    }
    try {
        index_parent_tree(pdf, positions, *index);
    } catch (const std::exception&) {
        index->parent_tree_keys.clear();
    }
    return index;
}

void drop_page_references_outside(QPDF& pdf, const PageReferenceIndex& index, const PageSelection& selection,
                                  EditJournal& journal, WalkVisits& visits) {
    if (!index.readable) return;
    std::optional<Pages> pages;
    try {
        pages.emplace(pdf, index, selection);
    } catch (const std::exception&) {
        return;
    }
    const Step step{pdf, index, *pages, journal, visits};
    // Each part on its own: damage in one does not keep the others.
    for (auto part : {drop_parent_tree_entries, clear_structure_elements, drop_fields, drop_beads}) {
        try {
            part(step);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quorvel
