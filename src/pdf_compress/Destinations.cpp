#include "Destinations.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Object.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;

class Destinations {
  public:
    Destinations(QPDF& pdf, const std::set<QPDFObjGen>& kept) : kept_(kept) {
        Handle root = pdf.getRoot();
        dests_ = root.getKey("/Dests");
        collect_named(root.getKey("/Names").getKey("/Dests"));
    }

    // An explicit destination whose page is not kept, also reached through a
    // name or a { /D ... } dictionary. A name that resolves to nothing leads
    // nowhere, so it keeps no page either.
    bool leads_outside(Handle dest, int depth = 0) {
        if (depth > 4) return false;
        if (dest.isArray()) {
            if (dest.getArrayNItems() == 0) return false;
            Handle page = dest.getArrayItem(0);
            return page.isIndirect() && !kept_.contains(page.getObjGen());
        }
        if (dest.isDictionary()) return leads_outside(dest.getKey("/D"), depth + 1);
        if (dest.isName() && dests_.isDictionary()) return leads_outside(dests_.getKey(dest.getName()), depth + 1);
        if (dest.isString()) {
            auto found = name_leads_inside_.find(dest.getStringValue());
            return found != name_leads_inside_.end() && !found->second;
        }
        return false;
    }

    bool action_leads_outside(Handle action) {
        return action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") && leads_outside(action.getKey("/D"));
    }

    // Actions that would follow `action` through Next and go to a page that
    // is not kept leave the sequence, together with the actions they would
    // lead on to.
    void cut_next_outside(Handle action) {
        std::vector<Handle> pending = {action};
        std::set<QPDFObjGen> seen;
        while (!pending.empty()) {
            Handle current = pending.back();
            pending.pop_back();
            if (!current.isDictionary() || (current.isIndirect() && !seen.insert(current.getObjGen()).second)) continue;
            Handle next = current.getKey("/Next");
            if (next.isDictionary()) {
                if (action_leads_outside(next)) current.removeKey("/Next");
                else pending.push_back(next);
            } else if (next.isArray()) {
                keep_array_items(current, "/Next", [&](Handle item) { return !action_leads_outside(item); });
                for (auto& item : current.getKey("/Next").aitems()) pending.push_back(item);
            }
        }
    }

    bool link_leads_outside(Handle annotation) {
        return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Link") &&
               (leads_outside(annotation.getKey("/Dest")) || action_leads_outside(annotation.getKey("/A")));
    }

    // Named destinations are removed last: links and outline entries are
    // judged while the names they use still resolve. Every entry of the name
    // tree is judged where it stands, repeated keys included: removing by key
    // would take only one of the entries that share a key, and would miss
    // keys that the writer did not sort (TeX sorts "a-b" before "a(b)").
    void remove_named() {
        if (dests_.isDictionary())
            for (auto& key : dests_.getKeys())
                if (leads_outside(dests_.getKey(key))) dests_.removeKey(key);
        for (auto& node : name_nodes_) {
            // Limits stay: they still bound the keys that remain.
            Handle names = node.getKey("/Names");
            if (!names.isArray()) continue;
            const int count = names.getArrayNItems();
            std::vector<Handle> kept;
            for (int i = 0; i < count; i += 2) {
                if (i + 1 < count && leads_outside(names.getArrayItem(i + 1))) continue;
                for (int j = i; j < std::min(i + 2, count); ++j) kept.push_back(names.getArrayItem(j));
            }
            if (kept.size() != static_cast<std::size_t>(count)) node.replaceKey("/Names", Handle::newArray(kept));
        }
        // Nodes left without entries leave their parents, kids before parents.
        for (auto node = name_nodes_.rbegin(); node != name_nodes_.rend(); ++node)
            keep_array_items(*node, "/Kids", [](Handle kid) { return !empty_name_node(kid); });
    }

  private:
    static bool has_items(Handle node, const std::string& key) {
        Handle array = node.getKey(key);
        return array.isArray() && array.getArrayNItems() > 0;
    }

    static bool empty_name_node(Handle node) {
        return node.isDictionary() && (node.hasKey("/Names") || node.hasKey("/Kids")) && !has_items(node, "/Names") &&
               !has_items(node, "/Kids");
    }

    // The name tree's nodes, each after the node that leads to it, and for
    // each key whether any of its entries leads to a kept page: a reader finds
    // one of the entries that share a key, and after remove_named only those
    // that lead to a kept page remain.
    void collect_named(Handle tree) {
        std::vector<Handle> pending = {tree};
        std::set<QPDFObjGen> seen;
        std::vector<std::pair<std::string, Handle>> entries;
        while (!pending.empty()) {
            Handle node = pending.back();
            pending.pop_back();
            if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) continue;
            Handle kids = node.getKey("/Kids");
            if (kids.isArray())
                for (auto& kid : kids.aitems()) pending.push_back(kid);
            name_nodes_.push_back(node);
            Handle names = node.getKey("/Names");
            if (!names.isArray()) continue;
            for (int i = 0; i + 1 < names.getArrayNItems(); i += 2)
                if (names.getArrayItem(i).isString())
                    entries.emplace_back(names.getArrayItem(i).getStringValue(), names.getArrayItem(i + 1));
        }
        for (auto& [key, dest] : entries) {
            bool& inside = name_leads_inside_[key];
            inside = inside || !leads_outside(dest);
        }
    }

    const std::set<QPDFObjGen>& kept_;
    Handle dests_;
    std::vector<Handle> name_nodes_;
    std::map<std::string, bool> name_leads_inside_;
};

void drop_links(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages, Destinations& destinations) {
    for (auto id : kept_pages)
        keep_array_items(pdf.getObject(id), "/Annots", [&](Handle annotation) {
            if (annotation.isDictionary()) destinations.cut_next_outside(annotation.getKey("/A"));
            return !destinations.link_leads_outside(annotation);
        });
}

void clear_outline_entries(QPDF& pdf, const std::set<QPDFObjGen>&, Destinations& destinations) {
    std::vector<Handle> pending = {pdf.getRoot().getKey("/Outlines").getKey("/First")};
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
        Handle entry = pending.back();
        pending.pop_back();
        // Entries are objects of their own; a loop in a damaged tree ends here.
        if (!entry.isDictionary() || (entry.isIndirect() && !seen.insert(entry.getObjGen()).second)) continue;
        if (destinations.leads_outside(entry.getKey("/Dest"))) entry.removeKey("/Dest");
        destinations.cut_next_outside(entry.getKey("/A"));
        if (destinations.action_leads_outside(entry.getKey("/A"))) entry.removeKey("/A");
        pending.push_back(entry.getKey("/Next"));
        pending.push_back(entry.getKey("/First"));
    }
}

void drop_open_action(QPDF& pdf, const std::set<QPDFObjGen>&, Destinations& destinations) {
    Handle root = pdf.getRoot();
    Handle action = root.getKey("/OpenAction");
    destinations.cut_next_outside(action);
    if ((action.isArray() && destinations.leads_outside(action)) || destinations.action_leads_outside(action))
        root.removeKey("/OpenAction");
}

}  // namespace

void drop_destinations_outside(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages) {
    std::unique_ptr<Destinations> destinations;
    try {
        destinations = std::make_unique<Destinations>(pdf, kept_pages);
    } catch (const std::exception&) {
        return;
    }
    // Each part on its own: damage in one does not keep the others.
    for (auto step : {drop_links, clear_outline_entries, drop_open_action}) {
        try {
            step(pdf, kept_pages, *destinations);
        } catch (const std::exception&) {
        }
    }
    try {
        destinations->remove_named();
    } catch (const std::exception&) {
    }
}

}  // namespace quorvel
