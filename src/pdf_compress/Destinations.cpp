#include "Destinations.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>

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
        Handle tree = root.getKey("/Names").getKey("/Dests");
        if (tree.isDictionary()) names_ = std::make_unique<QPDFNameTreeObjectHelper>(tree, pdf);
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
        if (dest.isString() && names_) {
            Handle found;
            return names_->findObject(dest.getUTF8Value(), found) && leads_outside(found, depth + 1);
        }
        return false;
    }

    bool action_leads_outside(Handle action) {
        return action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") && leads_outside(action.getKey("/D"));
    }

    bool link_leads_outside(Handle annotation) {
        return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Link") &&
               (leads_outside(annotation.getKey("/Dest")) || action_leads_outside(annotation.getKey("/A")));
    }

    // Named destinations are removed last: links and outline entries are
    // judged while the names they use still resolve.
    void remove_named() {
        if (dests_.isDictionary())
            for (auto& key : dests_.getKeys())
                if (leads_outside(dests_.getKey(key))) dests_.removeKey(key);
        if (!names_) return;
        std::vector<std::string> outside;
        for (auto& [key, value] : *names_)
            if (leads_outside(value)) outside.push_back(key);
        for (auto& key : outside) names_->remove(key);
    }

  private:
    const std::set<QPDFObjGen>& kept_;
    Handle dests_;
    std::unique_ptr<QPDFNameTreeObjectHelper> names_;
};

void drop_links(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages, Destinations& destinations) {
    for (auto id : kept_pages)
        keep_array_items(pdf.getObject(id), "/Annots",
                         [&](Handle annotation) { return !destinations.link_leads_outside(annotation); });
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
        if (destinations.action_leads_outside(entry.getKey("/A"))) entry.removeKey("/A");
        pending.push_back(entry.getKey("/Next"));
        pending.push_back(entry.getKey("/First"));
    }
}

void drop_open_action(QPDF& pdf, const std::set<QPDFObjGen>&, Destinations& destinations) {
    Handle root = pdf.getRoot();
    Handle action = root.getKey("/OpenAction");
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
