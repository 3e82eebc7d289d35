/*
 * Builds one-page PDFs as text, each with one structure nested to a chosen depth. deep_document
 * picks the shape; where the objects form a simple chain, chain_document lays down the same four
 * base objects and asks a lambda for the text of each further one. Page trees, Parent chains and
 * object stream chains have builders of their own because their numbering differs. An object's
 * number is its place in the list plus one, so the order of the lists and the numbers written into
 * references must be changed together.
 */
#include "DeepDocuments.h"

#include <map>
#include <vector>

#include "PdfFactory.h"

namespace quorvel::test {

namespace {

std::string ref(std::size_t number) { return std::to_string(number) + " 0 R"; }

const std::string PAGE_CONTENT = "<< /Length 10 >>\nstream\n0 0 m 9 9 l\nendstream";

// Catalog (with `catalog_extra`), page tree and page (with `page_extra`), its
// content as object 4; the chain's objects follow from 5, each made by `link`
// from its number.
template <class Link>
std::string chain_document(std::size_t levels, const std::string& catalog_extra, const std::string& page_extra,
                           Link link) {
    // The shapes that refer to object 5 from here need `levels` to be at least 1; with 0 that
    // reference leads to nothing.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + page_extra + " >>",
        PAGE_CONTENT,
    };
    objects.reserve(4 + levels);
    // With 3 levels the calls are link(5, false), link(6, false) and link(7, true); the flag tells
    // the lambda not to refer to a following object.
    for (std::size_t i = 0; i < levels; ++i) objects.push_back(link(5 + i, i + 1 == levels));
    return handmade_pdf(objects);
}

// The root counts as a level, so `levels` - 1 nodes are added. With 3 levels `last` is 6 and the
// path is 2, 5, 6, page 3. With 1 level `last` is 4, the loop below adds nothing and the page
// hangs directly under the root.
std::string page_tree(std::size_t levels) {
    // Root 2, nodes 5.., the page 3 under the last one.
    const std::size_t last = 5 + levels - 2;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + ref(levels > 1 ? 5 : 3) + "] /Count 1 >>",
        "<< /Type /Page /Parent " + ref(levels > 1 ? last : 2) + " /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        PAGE_CONTENT,
    };
    for (std::size_t n = 5; n <= last; ++n)
        objects.push_back("<< /Type /Pages /Parent " + ref(n == 5 ? 2 : n - 1) + " /Kids [" +
                          ref(n == last ? 3 : n + 1) + "] /Count 1 >>");
    return handmade_pdf(objects);
}

// A walk down from the catalog meets the page at once, so only a climb through Parent sees the
// depth. With 3 levels the climb is 2, 4, 5, 6.
std::string parent_chain(std::size_t levels) {
    // The catalog names the page 2; nodes 4.. climb from it, the last one the top.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>",
        PAGE_CONTENT,
    };
    for (std::size_t i = 0; i < levels; ++i) {
        const std::size_t n = 4 + i;
        const std::string parent = i + 1 < levels ? "/Parent " + ref(n + 1) : "";
        // The page has no resources of its own, so a search for inherited ones starts up the
        // chain. Kids points back down to the object that climbed here, which keeps both
        // directions consistent.
        objects.push_back("<< /Type /Pages " + parent + " /Kids [" + ref(i == 0 ? 2 : n - 1) +
                          "] /Count 1 /Resources << /ProcSet [/PDF] >> >>");
    }
    return handmade_pdf(objects);
}

// The depth lies in the text of object 5 alone, hence a chain of one: 3 levels give [[[]]]. A
// parser meets the whole nesting while reading a single object.
std::string nested_arrays(std::size_t levels) {
    std::string deep(levels, '[');
    deep += std::string(levels, ']');
    return chain_document(1, "", "/Deep 5 0 R", [&](std::size_t, bool) { return deep; });
}

// The depth is in the cross-reference entries, not in the objects. With 3 levels, 4 is said to be
// in 5, 5 in 6 and 6 in 7, so finding the first means finding the others before it.
std::string object_stream_chain(std::size_t levels) {
    // Objects 4.. are each said to be in the next; the catalog refers to the first.
    std::vector<std::string> objects = one_page_objects();
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>";
    std::map<std::size_t, XrefEntry> entries;
    for (std::size_t i = 0; i < levels; ++i) {
        // Holds the number only. The objects from one_page_objects must end at 3 for this one to
        // be number 4 and match its entry.
        objects.push_back("null");
        // Type 2 marks an object kept in an object stream; then come the number of that stream and
        // the index within it.
        entries[4 + i] = {2, static_cast<std::uint32_t>(5 + i), 0};
    }
    return object_streams_pdf(objects, {}, "", entries);
}

}  // namespace

std::string deep_document(DeepStructure structure, std::size_t levels) {
    // The page's number in chain_document's layout; parent_chain, where the page is object 2, does
    // not use it.
    const std::string page = ref(3);
    switch (structure) {
        case DeepStructure::PageTree: return page_tree(levels);
        case DeepStructure::ParentChain: return parent_chain(levels);
        case DeepStructure::NestedArrays: return nested_arrays(levels);
        case DeepStructure::ObjectStreamChain: return object_stream_chain(levels);
        case DeepStructure::Outline:
            return chain_document(levels, "/Outlines << /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>", "",
                                  [&](std::size_t n, bool last) {
                                      // First and Last name the same entry because it is an only
                                      // child.
                                      const std::string kid = last ? "" : " /First " + ref(n + 1) + " /Last " + ref(n + 1);
                                      // Entry 5 gets no Parent: the outline root is written inline
                                      // in the catalog and has no number to refer to.
                                      return "<< /Title (" + std::to_string(n) + ") /Dest [" + page + " /Fit]" + kid +
                                             (n > 5 ? " /Parent " + ref(n - 1) : "") + " >>";
                                  });
        case DeepStructure::NameTree:
            return chain_document(levels, "/Names << /Dests 5 0 R >>", "", [&](std::size_t n, bool last) {
                // Only the last node holds a name, so a lookup has to go down through all the
                // levels to find it.
                return last ? "<< /Names [(here) [" + page + " /Fit]] >>" : "<< /Kids [" + ref(n + 1) + "] >>";
            });
        case DeepStructure::StructureTree:
            return chain_document(levels, "/StructTreeRoot 5 0 R /MarkInfo << /Marked true >>", "/StructParents 0",
                                  [&](std::size_t n, bool last) {
                                      // The text for the last element supplies two entries: K
                                      // becomes marked content 0, and Pg says which page that is
                                      // on.
                                      const std::string kid = last ? "0 /Pg " + page : ref(n + 1);
                                      const std::string parent = n > 5 ? " /P " + ref(n - 1) : "";
                                      return "<< /S /Div" + parent + " /K " + kid + " >>";
                                  });
        case DeepStructure::ActionChain:
            return chain_document(levels, "/OpenAction 5 0 R", "", [&](std::size_t n, bool last) {
                return "<< /S /GoTo /D [" + page + " /Fit]" + (last ? "" : " /Next " + ref(n + 1)) + " >>";
            });
        case DeepStructure::FormsInForms:
            return chain_document(levels, "", "/Resources << /XObject << /F 5 0 R >> >>", [&](std::size_t n, bool last) {
                // Each form calls its successor /F in its own resources, so the same drawing text
                // serves at every level but the last.
                const std::string draw = last ? "0 0 m 9 9 l S" : "/F Do";
                const std::string resources = last ? "" : " /Resources << /XObject << /F " + ref(n + 1) + " >> >>";
                return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200]" + resources + " /Length " +
                       std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
            });
        case DeepStructure::FieldTree:
            // The widget is the last object of the chain, 7 for 3 levels. The tree can thus be
            // entered from both ends: down from Fields, or up from the page's annotation through
            // Parent.
            return chain_document(levels, "/AcroForm << /Fields [5 0 R] >>", "/Annots [" + ref(5 + levels - 1) + "]",
                                  [&](std::size_t n, bool last) {
                                      const std::string parent = n > 5 ? " /Parent " + ref(n - 1) : "";
                                      // The widget has no T of its own, so its full name must be
                                      // gathered from its ancestors: f5.f6 for 3 levels.
                                      if (last)
                                          return "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P " + page +
                                                 parent + " >>";
                                      return "<< /T (f" + std::to_string(n) + ")" + parent + " /Kids [" + ref(n + 1) +
                                             "] >>";
                                  });
        case DeepStructure::LengthChain:
            return chain_document(levels, "/Extra 5 0 R", "", [&](std::size_t n, bool last) {
                // The last one is the number the chain ends on.
                if (last) return std::string("4");
                // Where this stream's data ends is known only once the next object is read, so
                // loading one stream can pull in the chain one nested read at a time.
                return "<< /Length " + ref(n + 1) + " >>\nstream\nq Q\nendstream";
            });
    }
    // Reached only for a value outside the enumeration, since each case returns.
    return {};
}

}  // namespace quorvel::test
