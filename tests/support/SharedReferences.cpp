/*
 * Builds four kinds of two-page PDF in which many references meet at one indirect object or
 * objects nest very deep, and saves each to a path. Every writer starts from its own TwoPages,
 * makes its objects inside that document, ties them to the pages or the catalog, and saves last.
 * Sharing rests on indirect objects: a handle to one is written as a reference, so repeating it
 * adds no copy. The two action writers both use action_chain, aimed at the second page.
 */
#include "SharedReferences.h"

#include <string>
#include <vector>

#include "PdfFactory.h"

namespace quorvel::test {

namespace {

using Handle = QPDFObjectHandle;

// Both handles belong to the document inside `factory`, so the struct must live until the file is
// saved.
struct TwoPages {
    PdfFactory factory;
    Handle first, second;

    TwoPages() {
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/F1", indirect("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        first = factory.add_page("BT /F1 24 Tf 30 100 Td (P1) Tj ET");
        second = factory.add_page("BT /F1 24 Tf 30 100 Td (P2) Tj ET");
        // The font dictionary is direct and so written out in each page, while F1 inside it stays
        // one shared object.
        for (Handle page : {first, second}) page.getKey("/Resources").replaceKey("/Font", fonts);
    }
    // The text is parsed without a document to resolve references in, so links to other objects
    // are added afterwards with replaceKey.
    Handle indirect(const std::string& text) { return factory.pdf().makeIndirectObject(Handle::parse(text)); }
};

// URI actions in a row, the last leading on to a GoTo action to `target`.
Handle action_chain(TwoPages& doc, std::size_t chain, Handle target) {
    Handle go_to = Handle::parse("<< /S /GoTo >>");
    go_to.replaceKey("/D", Handle::newArray(std::vector<Handle>{target, Handle::newName("/Fit")}));
    Handle next = doc.factory.pdf().makeIndirectObject(go_to);
    // Built from the tail: each new action points at the one made before it. With `chain` 2 the
    // result runs 2, 1, 0, GoTo, and with 0 one URI action still precedes the GoTo.
    for (std::size_t i = 0; i <= chain; ++i) {
        Handle action = doc.indirect("<< /S /URI /URI (https://example.org/" + std::to_string(i) + ") >>");
        action.replaceKey("/Next", next);
        next = action;
    }
    return next;
}

}  // namespace

void write_shared_action_chain_pdf(const std::filesystem::path& path, std::size_t listings, std::size_t chain) {
    TwoPages doc;
    Handle link = doc.indirect("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    link.replaceKey("/A", action_chain(doc, chain, doc.second));
    doc.first.replaceKey("/Annots", Handle::newArray(std::vector<Handle>(listings, link)));
    doc.factory.save(path);
}

void write_shared_outline_action_pdf(const std::filesystem::path& path, std::size_t entries, std::size_t chain) {
    TwoPages doc;
    Handle action = action_chain(doc, chain, doc.second);
    Handle outlines = doc.indirect("<< /Type /Outlines >>");
    // Set only inside the loop, so `entries` must be at least 1 for /Last to have an object to
    // name.
    Handle previous;
    for (std::size_t i = 0; i < entries; ++i) {
        Handle entry = doc.indirect("<< /Title (Entry " + std::to_string(i) + ") >>");
        entry.replaceKey("/Parent", outlines);
        entry.replaceKey("/A", action);
        if (i == 0) {
            outlines.replaceKey("/First", entry);
        } else {
            entry.replaceKey("/Prev", previous);
            previous.replaceKey("/Next", entry);
        }
        previous = entry;
    }
    outlines.replaceKey("/Last", previous);
    outlines.replaceKey("/Count", Handle::newInteger(static_cast<long long>(entries)));
    doc.factory.pdf().getRoot().replaceKey("/Outlines", outlines);
    doc.factory.save(path);
}

void write_shared_bead_ring_pdf(const std::filesystem::path& path, std::size_t threads, std::size_t beads) {
    TwoPages doc;
    std::vector<Handle> thread_list, ring;
    for (std::size_t t = 0; t < threads; ++t)
        thread_list.push_back(doc.indirect("<< /I << /Title (Thread " + std::to_string(t) + ") >> >>"));
    Handle on_first = Handle::newArray(), on_second = Handle::newArray();
    for (std::size_t b = 0; b < beads; ++b) {
        Handle bead = doc.indirect("<< /Type /Bead /R [0 0 100 100] >>");
        // With 4 beads, 0 to 2 go to the first page and 3 to the second; a single bead counts as
        // the last.
        const bool last = b + 1 == beads;
        bead.replaceKey("/P", last ? doc.second : doc.first);
        bead.replaceKey("/T", thread_list.front());
        (last ? on_second : on_first).appendItem(bead);
        ring.push_back(bead);
    }
    // A second pass, because a bead's successor does not exist yet while the first one runs.
    // Adding `beads` before subtracting keeps the unsigned index from wrapping: of 4 beads, bead 0
    // gets 1 as next and 3 as previous.
    for (std::size_t b = 0; b < beads; ++b) {
        ring[b].replaceKey("/N", ring[(b + 1) % beads]);
        ring[b].replaceKey("/V", ring[(b + beads - 1) % beads]);
    }
    for (auto& thread : thread_list) thread.replaceKey("/F", ring.front());
    doc.first.replaceKey("/B", on_first);
    doc.second.replaceKey("/B", on_second);
    doc.factory.pdf().getRoot().replaceKey("/Threads", Handle::newArray(thread_list));
    doc.factory.save(path);
}

void write_deep_field_tree_pdf(const std::filesystem::path& path, std::size_t levels, int widget_page) {
    TwoPages doc;
    Handle page = widget_page == 1 ? doc.first : doc.second;
    Handle top = doc.indirect("<< /FT /Tx /T (deep) >>");
    Handle parent = top;
    for (std::size_t i = 0; i < levels; ++i) {
        // With `levels` 3 the tree is deep, k0, k1, widget; only the lowest field gets a rectangle
        // and a page.
        const bool widget = i + 1 == levels;
        Handle field = widget ? doc.indirect("<< /Type /Annot /Subtype /Widget /Rect [0 0 50 20] >>")
                              : doc.indirect("<< /T (k" + std::to_string(i) + ") >>");
        field.replaceKey("/Parent", parent);
        parent.replaceKey("/Kids", Handle::newArray(std::vector<Handle>{field}));
        if (widget) {
            field.replaceKey("/P", page);
            page.replaceKey("/Annots", Handle::newArray(std::vector<Handle>{field}));
        }
        parent = field;
    }
    Handle form = Handle::newDictionary();
    form.replaceKey("/Fields", Handle::newArray(std::vector<Handle>{top}));
    doc.factory.pdf().getRoot().replaceKey("/AcroForm", form);
    doc.factory.save(path);
}

}  // namespace quorvel::test
