#include "Destinations.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EditJournal.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;
using NameNumbers = std::unordered_map<std::string, std::uint32_t>;

// Where a destination leads, as far as a selection of pages can change it.
struct Lead {
    enum Kind : std::uint8_t {
        Nowhere,    // no page a selection can take away
        Page,       // the page at position `value`
        Elsewhere,  // an object that is no page of the document: never kept
        Name,       // the named destination numbered `value`
    };
    Kind kind = Nowhere;
    std::uint32_t value = 0;
};

// Destinations written explicitly, as a { /D ... } dictionary, or through a
// name of the catalog's Dests dictionary or of the Dests name tree.
struct LeadReader {
    mutable Handle dests;
    const PagePositions& positions;
    const NameNumbers& names;
    NameNumbers* new_names;  // where names not met before are numbered, if anywhere

    Lead of(Handle dest, int depth = 0) const {
        if (depth > 4) return {};
        if (dest.isArray()) {
            if (dest.getArrayNItems() == 0) return {};
            Handle page = dest.getArrayItem(0);
            if (!page.isIndirect()) return {};
            auto found = positions.find(page.getObjGen());
            if (found == positions.end()) return {Lead::Elsewhere};
            return {Lead::Page, found->second};
        }
        if (dest.isDictionary()) return of(dest.getKey("/D"), depth + 1);
        if (dest.isName() && dests.isDictionary()) return of(dests.getKey(dest.getName()), depth + 1);
        if (dest.isString()) {
            std::string name = dest.getStringValue();
            auto found = names.find(name);
            if (found != names.end()) return {Lead::Name, found->second};
            // A name the tree lacks resolves to nothing.
            if (!new_names) return {};
            auto number = static_cast<std::uint32_t>(new_names->size());
            new_names->emplace(std::move(name), number);
            return {Lead::Name, number};
        }
        return {};
    }
};

Lead action_lead(Handle action, const LeadReader& leads) {
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) return leads.of(action.getKey("/D"));
    return {};
}

// A node of the Dests name tree.
struct NameNode {
    Handle node;
    bool has_names = false;  // a /Names entry, whatever it holds
    bool has_kids = false;
    bool names_array = false;
    bool kids_array = false;
    std::uint32_t name_items = 0;
    std::size_t first_value = 0;  // its first pair's value among the index's values
    std::size_t first_kid = 0;    // its first kid among all nodes' kids
    // Each item of /Kids: the node it is, or -1 for one that is no dictionary.
    std::vector<std::int32_t> kids;
};

struct OutlineEntry {
    Handle entry;
    Lead dest;
    Lead action;
    bool action_has_next = false;
};

}  // namespace

struct DestinationIndex {
    bool readable = false;
    Handle dests;  // the catalog's Dests dictionary
    std::vector<std::pair<std::string, Lead>> dests_entries;
    NameNumbers names;  // every name met, numbered
    // The name tree's nodes, each after the node that leads to it; the lead of
    // every pair's value, node after node; and each entry whose key is a
    // string, as name and lead, in the same order.
    std::vector<NameNode> nodes;
    std::size_t kids = 0;
    std::vector<Lead> values;
    std::vector<std::pair<std::uint32_t, Lead>> named;
    std::vector<OutlineEntry> outline;
};

namespace {

void index_name_tree(Handle tree, DestinationIndex& index, const LeadReader& leads) {
    struct Pending {
        Handle node;
        std::int32_t parent;
        std::size_t kid;
    };
    std::vector<Pending> pending = {{tree, -1, 0}};
    std::unordered_map<QPDFObjGen, std::int32_t, QPDFObjGenHash> seen;
    while (!pending.empty()) {
        auto [node, parent, kid] = pending.back();
        pending.pop_back();
        std::int32_t number = -1;
        if (node.isDictionary()) {
            if (node.isIndirect()) {
                auto [found, added] = seen.emplace(node.getObjGen(), static_cast<std::int32_t>(index.nodes.size()));
                number = found->second;
                if (!added) {
                    if (parent >= 0) index.nodes[parent].kids[kid] = number;
                    continue;
                }
            } else {
                number = static_cast<std::int32_t>(index.nodes.size());
            }
        }
        if (parent >= 0) index.nodes[parent].kids[kid] = number;
        if (number < 0) continue;
        NameNode entry;
        entry.node = node;
        entry.has_names = node.hasKey("/Names");
        entry.has_kids = node.hasKey("/Kids");
        Handle kids = node.getKey("/Kids");
        entry.first_kid = index.kids;
        if (kids.isArray()) {
            entry.kids_array = true;
            entry.kids.assign(static_cast<std::size_t>(kids.getArrayNItems()), -1);
            index.kids += entry.kids.size();
        }
        Handle names = node.getKey("/Names");
        entry.first_value = index.values.size();
        if (names.isArray()) {
            entry.names_array = true;
            entry.name_items = static_cast<std::uint32_t>(names.getArrayNItems());
            for (std::uint32_t i = 0; i + 1 < entry.name_items; i += 2) {
                Handle key = names.getArrayItem(static_cast<int>(i));
                Lead lead = leads.of(names.getArrayItem(static_cast<int>(i + 1)));
                index.values.push_back(lead);
                if (key.isString()) {
                    auto [found, added] = index.names.emplace(key.getStringValue(),
                                                              static_cast<std::uint32_t>(index.names.size()));
                    index.named.emplace_back(found->second, lead);
                }
            }
        }
        index.nodes.push_back(std::move(entry));
        // Kids are pushed in order and so walked last first, as before.
        if (kids.isArray())
            for (int i = 0; i < kids.getArrayNItems(); ++i)
                pending.push_back({kids.getArrayItem(i), number, static_cast<std::size_t>(i)});
    }
}

void index_outline(Handle first, DestinationIndex& index, const LeadReader& leads) {
    std::vector<Handle> pending = {first};
    std::unordered_set<QPDFObjGen, QPDFObjGenHash> seen;
    while (!pending.empty()) {
        Handle entry = pending.back();
        pending.pop_back();
        // Entries are objects of their own; a loop in a damaged tree ends here.
        if (!entry.isDictionary() || (entry.isIndirect() && !seen.insert(entry.getObjGen()).second)) continue;
        Handle action = entry.getKey("/A");
        Handle next = action.isDictionary() ? action.getKey("/Next") : Handle::newNull();
        index.outline.push_back(
            {entry, leads.of(entry.getKey("/Dest")), action_lead(action, leads), next.isDictionary() || next.isArray()});
        pending.push_back(entry.getKey("/Next"));
        pending.push_back(entry.getKey("/First"));
    }
}

// One selection's judgement of destinations, and its walks of actions.
class Pruning {
  public:
    Pruning(QPDF& pdf, const DestinationIndex& index, const PageSelection& selection, EditJournal& journal,
            WalkVisits& visits)
        : index_(index),
          selection_(selection),
          leads_{index.dests, *selection.positions, index.names, nullptr},
          journal_(journal),
          visits_(visits),
          root_(pdf.getRoot()) {}

    bool outside(Lead lead) {
        switch (lead.kind) {
            case Lead::Page: return !selection_.kept_at[lead.value];
            case Lead::Elsewhere: return true;
            case Lead::Name: return name_outside(lead.value);
            case Lead::Nowhere: break;
        }
        return false;
    }

    bool leads_outside(Handle dest) { return outside(leads_.of(dest)); }
    bool action_leads_outside(Handle action) { return outside(action_lead(action, leads_)); }

    bool link_leads_outside(Handle annotation) {
        return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Link") &&
               (leads_outside(annotation.getKey("/Dest")) || action_leads_outside(annotation.getKey("/A")));
    }

    // Actions that would follow `action` through Next and go to a page that
    // is not kept leave the sequence, together with the actions they would
    // lead on to. An action already walked for this selection is not walked
    // again: what it leads on to was dealt with then.
    void cut_next_outside(Handle action) {
        std::vector<Handle> pending = {action};
        while (!pending.empty()) {
            Handle current = pending.back();
            pending.pop_back();
            if (!current.isDictionary() || !walked_.insert(current.getObjectPtr()).second) continue;
            ++visits_.actions;
            Handle next = current.getKey("/Next");
            if (next.isDictionary()) {
                if (action_leads_outside(next)) {
                    journal_.keep(current);
                    current.removeKey("/Next");
                } else {
                    pending.push_back(next);
                }
            } else if (next.isArray()) {
                keep_array_items(journal_, current, "/Next", [&](Handle item) { return !action_leads_outside(item); });
                for (auto& item : current.getKey("/Next").aitems()) pending.push_back(item);
            }
        }
    }

    void drop_links(QPDF& pdf) {
        for (auto id : selection_.kept)
            keep_array_items(journal_, pdf.getObject(id), "/Annots", [&](Handle annotation) {
                if (annotation.isDictionary()) cut_next_outside(annotation.getKey("/A"));
                return !link_leads_outside(annotation);
            });
    }

    void clear_outline_entries(QPDF&) {
        for (const auto& entry : index_.outline) {
            ++visits_.outline_entries;
            Handle item = entry.entry;
            if (outside(entry.dest)) {
                journal_.keep(item);
                item.removeKey("/Dest");
            }
            if (entry.action_has_next) cut_next_outside(item.getKey("/A"));
            if (outside(entry.action)) {
                journal_.keep(item);
                item.removeKey("/A");
            }
        }
    }

    void drop_open_action(QPDF&) {
        Handle action = root_.getKey("/OpenAction");
        cut_next_outside(action);
        if ((action.isArray() && leads_outside(action)) || action_leads_outside(action)) {
            journal_.keep(root_);
            root_.removeKey("/OpenAction");
        }
    }

    // Named destinations are removed last: links and outline entries are
    // judged while the names they use still resolve. Every entry of the name
    // tree is judged where it stands, repeated keys included: removing by key
    // would take only one of the entries that share a key, and would miss
    // keys that the writer did not sort (TeX sorts "a-b" before "a(b)").
    void remove_named(QPDF&) {
        Handle dests = index_.dests;
        for (const auto& [key, lead] : index_.dests_entries)
            if (outside(lead)) {
                journal_.keep(dests);
                dests.removeKey(key);
            }
        prune_name_tree();
    }

  private:
    // A name leads outside when the tree holds it and none of its entries
    // leads to a kept page: a reader finds one of the entries that share a
    // key, and after remove_named only those that lead to a kept page remain.
    // Entries are judged in tree order, and one that leads to a name finds
    // that name as the entries before it left it.
    bool name_outside(std::uint32_t number) {
        if (in_tree_.empty()) {
            in_tree_.assign(index_.names.size(), 0);
            inside_.assign(index_.names.size(), 0);
            for (const auto& [name, lead] : index_.named) {
                in_tree_[name] = 1;
                const bool out = lead.kind == Lead::Name ? in_tree_[lead.value] && !inside_[lead.value] : outside(lead);
                inside_[name] = inside_[name] || !out;
            }
        }
        return number < in_tree_.size() && in_tree_[number] && !inside_[number];
    }

    // Entries that lead outside leave their nodes, and nodes left without
    // entries or kids leave their parents, kids before parents; limits stay,
    // as they still bound the keys that remain. Only the nodes the tree still
    // leads to are changed: the others are no longer written.
    void prune_name_tree() {
        const auto& nodes = index_.nodes;
        const std::size_t count = nodes.size();
        if (count == 0) return;
        std::vector<std::uint32_t> names_left(count), kids_left(count);
        std::vector<char> names_changed(count), kids_changed(count), done(count), kid_removed(index_.kids);
        for (std::size_t i = 0; i < count; ++i) {
            const NameNode& node = nodes[i];
            for (std::uint32_t item = 0; item < node.name_items; item += 2) {
                if (item + 1 < node.name_items && outside(index_.values[node.first_value + item / 2])) {
                    names_changed[i] = 1;
                    continue;
                }
                names_left[i] += std::min<std::uint32_t>(2, node.name_items - item);
            }
        }
        auto empty = [&](std::int32_t k) {
            const NameNode& kid = nodes[static_cast<std::size_t>(k)];
            const std::size_t kids = done[k] ? kids_left[k] : kid.kids.size();
            return (kid.has_names || kid.has_kids) && !(kid.names_array && names_left[k] > 0) &&
                   !(kid.kids_array && kids > 0);
        };
        for (std::size_t i = count; i-- > 0;) {
            for (std::size_t k = 0; k < nodes[i].kids.size(); ++k) {
                const std::int32_t kid = nodes[i].kids[k];
                if (kid >= 0 && empty(kid)) kids_changed[i] = kid_removed[nodes[i].first_kid + k] = 1;
                else ++kids_left[i];
            }
            done[i] = 1;
        }
        std::vector<char> visited(count);
        std::vector<std::size_t> pending = {0};
        visited[0] = 1;
        while (!pending.empty()) {
            const std::size_t i = pending.back();
            pending.pop_back();
            ++visits_.name_nodes;
            Handle node = nodes[i].node;
            if (names_changed[i]) {
                Handle names = node.getKey("/Names");
                std::vector<Handle> kept;
                kept.reserve(names_left[i]);
                for (std::uint32_t item = 0; item < nodes[i].name_items; item += 2) {
                    if (item + 1 < nodes[i].name_items && outside(index_.values[nodes[i].first_value + item / 2]))
                        continue;
                    for (std::uint32_t j = item; j < std::min(item + 2, nodes[i].name_items); ++j)
                        kept.push_back(names.getArrayItem(static_cast<int>(j)));
                }
                journal_.keep(node);
                node.replaceKey("/Names", Handle::newArray(kept));
            }
            std::vector<Handle> kids;
            if (nodes[i].kids_array) kids = node.getKey("/Kids").getArrayAsVector();
            std::vector<Handle> kept_kids;
            for (std::size_t k = 0; k < nodes[i].kids.size() && k < kids.size(); ++k) {
                if (kid_removed[nodes[i].first_kid + k]) continue;
                const std::int32_t kid = nodes[i].kids[k];
                kept_kids.push_back(kids[k]);
                if (kid >= 0 && !visited[kid]) {
                    visited[kid] = 1;
                    pending.push_back(static_cast<std::size_t>(kid));
                }
            }
            if (kids_changed[i]) {
                journal_.keep(node);
                node.replaceKey("/Kids", Handle::newArray(kept_kids));
            }
        }
    }

    const DestinationIndex& index_;
    const PageSelection& selection_;
    LeadReader leads_;
    EditJournal& journal_;
    WalkVisits& visits_;
    Handle root_;
    std::unordered_set<const void*> walked_;
    std::vector<char> in_tree_;
    std::vector<char> inside_;
};

}  // namespace

std::shared_ptr<const DestinationIndex> index_destinations(QPDF& pdf, const PagePositions& positions) {
    auto index = std::make_shared<DestinationIndex>();
    try {
        Handle root = pdf.getRoot();
        index->dests = root.getKey("/Dests");
        LeadReader leads{index->dests, positions, index->names, &index->names};
        index_name_tree(root.getKey("/Names").getKey("/Dests"), *index, leads);
        if (index->dests.isDictionary())
            for (auto& key : index->dests.getKeys()) index->dests_entries.emplace_back(key, leads.of(index->dests.getKey(key)));
        index->readable = true;
        // An outline the object model cannot read to its end keeps the entries
        // read before.
        index_outline(root.getKey("/Outlines").getKey("/First"), *index, leads);
    } catch (const std::exception&) {
    }
    return index;
}

void drop_destinations_outside(QPDF& pdf, const DestinationIndex& index, const PageSelection& selection,
                               EditJournal& journal, WalkVisits& visits) {
    if (!index.readable) return;
    std::optional<Pruning> pruning;
    try {
        pruning.emplace(pdf, index, selection, journal, visits);
    } catch (const std::exception&) {
        return;
    }
    // Each part on its own: damage in one does not keep the others.
    for (auto step : {&Pruning::drop_links, &Pruning::clear_outline_entries, &Pruning::drop_open_action,
                      &Pruning::remove_named}) {
        try {
            ((*pruning).*step)(pdf);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quorvel
