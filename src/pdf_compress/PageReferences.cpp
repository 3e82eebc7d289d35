#include "PageReferences.h"

#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <memory>
#include <string>
#include <vector>

#include "Object.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;
using Ids = std::set<QPDFObjGen>;

std::vector<Handle> items(Handle value) {
    if (value.isArray()) return value.getArrayAsVector();
    if (value.isNull()) return {};
    return {value};
}

class Pages {
  public:
    Pages(QPDF& pdf, const Ids& kept, const Ids& dropped) : kept_(kept), dropped_(dropped) {
        for (auto id : kept) collect_annotations(pdf.getObject(id), annotations_kept_);
        for (auto id : dropped) collect_annotations(pdf.getObject(id), annotations_dropped_);
    }

    const Ids& kept() const { return kept_; }
    const Ids& dropped() const { return dropped_; }

    // A reference to a page the document no longer shows.
    bool outside(Handle page) const { return page.isIndirect() && !kept_.contains(page.getObjGen()); }

    // An annotation that sits on a dropped page: listed there, or naming it as
    // its page, and listed on no kept page.
    bool annotation_outside(Handle annotation) const {
        if (!annotation.isDictionary()) return false;
        if (annotation.isIndirect()) {
            if (annotations_kept_.contains(annotation.getObjGen())) return false;
            if (annotations_dropped_.contains(annotation.getObjGen())) return true;
        }
        return outside(annotation.getKey("/P"));
    }

    bool on_kept_page(Handle annotation) const {
        return annotation.isIndirect() && annotations_kept_.contains(annotation.getObjGen());
    }

  private:
    static void collect_annotations(Handle page, Ids& into) {
        if (!page.isDictionary()) return;
        for (auto& annotation : items(page.getKey("/Annots")))
            if (annotation.isIndirect()) into.insert(annotation.getObjGen());
    }

    const Ids& kept_;
    const Ids& dropped_;
    Ids annotations_kept_;
    Ids annotations_dropped_;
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

void clear_structure_elements(QPDF& pdf, const Pages& pages) {
    std::vector<Handle> pending = {pdf.getRoot().getKey("/StructTreeRoot")};
    Ids seen;
    while (!pending.empty()) {
        Handle element = pending.back();
        pending.pop_back();
        // A loop in a damaged tree ends here.
        if (!element.isDictionary() || (element.isIndirect() && !seen.insert(element.getObjGen()).second)) continue;
        const bool element_outside = pages.outside(element.getKey("/Pg"));
        if (element_outside) element.removeKey("/Pg");
        Handle k = element.getKey("/K");
        auto kids = items(k);
        std::vector<Handle> kept;
        for (auto& kid : kids) {
            if (kid_outside(kid, element_outside, pages)) continue;
            kept.push_back(kid);
            if (kid.isDictionary()) pending.push_back(kid);
        }
        if (kept.size() == kids.size()) continue;
        if (k.isArray())
            element.replaceKey("/K", Handle::newArray(kept));
        else
            element.removeKey("/K");
    }
}

void drop_parent_tree_entries(QPDF& pdf, const Pages& pages) {
    Handle tree = pdf.getRoot().getKey("/StructTreeRoot").getKey("/ParentTree");
    if (!tree.isDictionary()) return;
    QPDFNumberTreeObjectHelper numbers(tree, pdf);
    for (auto id : pages.dropped()) {
        Handle page = pdf.getObject(id);
        if (!page.isDictionary()) continue;
        if (page.getKey("/StructParents").isInteger()) numbers.remove(page.getKey("/StructParents").getIntValue());
        for (auto& annotation : items(page.getKey("/Annots")))
            if (annotation.isDictionary() && !pages.on_kept_page(annotation) &&
                annotation.getKey("/StructParent").isInteger())
                numbers.remove(annotation.getKey("/StructParent").getIntValue());
    }
}

// Whether a field keeps a widget after those on dropped pages are removed
// from it; fields left without any are collected in `removed`.
bool keep_field(Handle field, const Pages& pages, Ids& seen, Ids& removed) {
    if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second)) return true;
    if (field.getKey("/Subtype").isNameAndEquals("/Widget") && pages.annotation_outside(field)) {
        if (field.isIndirect()) removed.insert(field.getObjGen());
        return false;
    }
    Handle kids = field.getKey("/Kids");
    if (!kids.isArray() || kids.getArrayNItems() == 0) return true;
    std::vector<Handle> kept;
    for (auto& kid : kids.aitems())
        if (keep_field(kid, pages, seen, removed)) kept.push_back(kid);
    if (kept.size() == static_cast<std::size_t>(kids.getArrayNItems())) return true;
    field.replaceKey("/Kids", Handle::newArray(kept));
    if (!kept.empty()) return true;
    if (field.isIndirect()) removed.insert(field.getObjGen());
    return false;
}

void drop_fields(QPDF& pdf, const Pages& pages) {
    Handle form = pdf.getRoot().getKey("/AcroForm");
    Handle fields = form.getKey("/Fields");
    if (!fields.isArray()) return;
    Ids seen, removed;
    std::vector<Handle> kept;
    for (auto& field : fields.aitems())
        if (keep_field(field, pages, seen, removed)) kept.push_back(field);
    if (removed.empty()) return;
    form.replaceKey("/Fields", Handle::newArray(kept));
    // The calculation order names fields too.
    Handle order = form.getKey("/CO");
    if (!order.isArray()) return;
    std::vector<Handle> calculated;
    for (auto& field : order.aitems())
        if (!field.isIndirect() || !removed.contains(field.getObjGen())) calculated.push_back(field);
    form.replaceKey("/CO", Handle::newArray(calculated));
}

void drop_beads(QPDF& pdf, const Pages& pages) {
    auto bead_outside = [&](Handle bead) { return bead.isDictionary() && pages.outside(bead.getKey("/P")); };
    Handle root = pdf.getRoot();
    Handle threads = root.getKey("/Threads");
    if (threads.isArray()) {
        std::vector<Handle> kept_threads;
        for (auto& thread : threads.aitems()) {
            // The beads form a ring through N, starting at the thread's F.
            std::vector<Handle> chain;
            Ids seen;
            for (Handle bead = thread.getKey("/F"); bead.isDictionary() && seen.insert(bead.getObjGen()).second;
                 bead = bead.getKey("/N"))
                chain.push_back(bead);
            std::vector<Handle> kept;
            for (auto& bead : chain)
                if (!bead_outside(bead)) kept.push_back(bead);
            if (kept.size() == chain.size()) {
                kept_threads.push_back(thread);
                continue;
            }
            if (kept.empty()) continue;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                kept[i].replaceKey("/N", kept[(i + 1) % kept.size()]);
                kept[i].replaceKey("/V", kept[(i + kept.size() - 1) % kept.size()]);
            }
            thread.replaceKey("/F", kept.front());
            kept_threads.push_back(thread);
        }
        if (kept_threads.empty())
            root.removeKey("/Threads");
        else if (kept_threads.size() != static_cast<std::size_t>(threads.getArrayNItems()))
            root.replaceKey("/Threads", Handle::newArray(kept_threads));
    }
    for (auto id : pages.kept())
        keep_array_items(pdf.getObject(id), "/B", [&](Handle bead) { return !bead_outside(bead); });
}

}  // namespace

void drop_page_references_outside(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages,
                                  const std::set<QPDFObjGen>& dropped_pages) {
    std::unique_ptr<Pages> pages;
    try {
        pages = std::make_unique<Pages>(pdf, kept_pages, dropped_pages);
    } catch (const std::exception&) {
        return;
    }
    // Each part on its own: damage in one does not keep the others.
    for (auto step : {drop_parent_tree_entries, clear_structure_elements, drop_fields, drop_beads}) {
        try {
            step(pdf, *pages);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace quorvel
