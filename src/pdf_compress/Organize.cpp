#include "Organize.h"

#include <algorithm>

#include "Destinations.h"
#include "Document.h"
#include "EditJournal.h"
#include "FileSystem.h"
#include "Filter.h"
#include "Object.h"
#include "PageReferences.h"
#include "ReachableObjects.h"

namespace quorvel {

std::vector<QPDFObjGen> page_ids_for_numbers(const std::vector<std::uint32_t>& numbers, const PageMap& pages) {
    std::vector<QPDFObjGen> ids;
    ids.reserve(numbers.size());
    for (auto number : numbers)
        if (auto found = pages.find(number); found != pages.end()) ids.push_back(found->second);
    return ids;
}

namespace {

Result<void> check_selection(const std::vector<std::uint32_t>& pages, std::size_t page_count) {
    if (pages.empty()) return fail("Invalid page selection");
    for (auto p : pages)
        if (static_cast<std::uint32_t>(p - 1) >= page_count) return fail("Invalid page selection");
    std::vector<std::uint32_t> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return fail("Duplicate pages are not supported");
    return {};
}

// A reference held in a dictionary, followed to an object that exists.
Result<QPDFObjectHandle> referenced_object(QPDFObjectHandle dict, const std::string& key) {
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect()) {
        // The object model reads a reference to a missing object as null.
        if (value.isNull()) return fail(object_not_found_text(value.getObjGen()));
        return value;
    }
    if (value.isNull()) return fail(missing_key_text(key.substr(1)));
    return fail(wrong_type_text("Reference", value));
}

// The page-tree root named by the catalog that the trailer names.
Result<QPDFObjectHandle> page_tree_root(QPDF& pdf) {
    auto catalog = referenced_object(pdf.getTrailer(), "/Root");
    if (!catalog) return catalog;
    if (!catalog->isDictionary()) return fail(wrong_type_text("Dictionary", *catalog));
    return referenced_object(*catalog, "/Pages");
}

// The kids of the page-tree root become the listed pages, rotated as given;
// what leads to any other page is pruned, and such a page that the file
// would still reach becomes null.
Result<void> select_pages(SelectionSource& source, const std::vector<std::uint32_t>& pages,
                          const RotationMap& rotations, EditJournal& journal, WalkVisits& visits) {
    if (auto valid = check_selection(pages, source.pages.size()); !valid) return fail(valid.error());
    if (source.unusable) return fail(*source.unusable);
    QPDF& pdf = *source.document.pdf;
    const auto ids = page_ids_for_numbers(pages, source.pages);
    for (auto [number, degrees] : rotations) {
        auto found = source.pages.find(number);
        if (found == source.pages.end()) continue;
        QPDFObjectHandle page = pdf.getObject(found->second);
        if (!page.isDictionary()) continue;
        journal.keep(page);
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(normalized_degrees(degrees)));
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto id : ids) kids.appendItem(pdf.getObject(id));
    journal.keep(source.root);
    source.root.replaceKey("/Kids", kids);
    source.root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(ids.size())));
    pdf.updateAllPagesCache();

    PageSelection selection{&source.positions, {ids.begin(), ids.end()}, std::vector<char>(source.pages.size())};
    for (auto id : ids) selection.kept_at[source.positions.at(id)] = 1;
    // What still leads to a dropped page would carry it into the file.
    drop_destinations_outside(pdf, *source.destinations, selection, journal, visits);
    drop_page_references_outside(pdf, *source.references, selection, journal, visits);
    // Whatever still refers to a dropped page, along a path the steps above
    // do not know, must not carry it into the file, nor through its Parent
    // the old page tree with every page and all they draw. A selection that
    // keeps most pages makes every other page null; one that drops most
    // finds those the file would still reach, in what it keeps.
    if (source.pages.size() - ids.size() <= ids.size()) {
        for (auto& [number, id] : source.pages)
            if (selection.drops(id)) journal.make_null(pdf, id);
    } else {
        for (auto id : reached_stops(pdf, [&](QPDFObjGen id) { return selection.drops(id); }))
            journal.make_null(pdf, id);
    }
    return {};
}

}  // namespace

Result<SelectionSource> prepare_selection_source(Document document) {
    if (!document.pdf) return fail("encrypted_pdf|Password required");
    SelectionSource source;
    source.document = std::move(document);
    QPDF& pdf = *source.document.pdf;
    // Inherited attributes go down to the pages first: the intermediate nodes
    // that carried them are left out of every selection.
    push_inherited_attributes(pdf);
    source.pages = page_map(pdf);
    for (auto& [number, id] : source.pages) source.positions.emplace(id, number - 1);
    try {
        auto root = page_tree_root(pdf);
        if (!root) {
            source.unusable = root.error();
        } else if (!root->isDictionary()) {
            source.unusable = wrong_type_text("Dictionary", *root);
        } else {
            source.root = *root;
            for (auto& [number, id] : source.pages) {
                QPDFObjectHandle page = pdf.getObject(id);
                if (page.isDictionary()) page.replaceKey("/Parent", source.root);
            }
        }
    } catch (const std::exception& e) {
        source.unusable = e.what();
    }
    source.destinations = index_destinations(pdf, source.positions);
    source.references = index_page_references(pdf, source.positions);
    // Every selection would compress the same streams the same way: done
    // once, and kept.
    try {
        deflate_unfiltered_streams(pdf);
    } catch (const std::exception& e) {
        if (!source.unusable) source.unusable = e.what();
    }
    return source;
}

Result<void> write_page_selection(SelectionSource& source, const std::filesystem::path& input,
                                  const std::filesystem::path& output, const std::vector<std::uint32_t>& pages,
                                  const RotationMap& rotations, ExistingOutput existing, WrittenFile* written,
                                  bool last, WalkVisits* visits) {
    EditJournal journal;
    WalkVisits counted;
    try {
        if (auto selected = select_pages(source, pages, rotations, journal, counted); !selected) return selected;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (visits) *visits = counted;
    // The document is shared with the next selection while it is kept.
    auto saved = save_prepared_document(source.document, !last, output, existing, output_permissions({input}), written);
    if (!saved || last) return saved;
    try {
        journal.restore(*source.document.pdf);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

Result<void> organize_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                            const std::vector<std::uint32_t>& pages, const RotationMap& rotations,
                            const std::optional<std::string>& password, ExistingOutput existing) {
    auto document = open_document(input, password);
    if (!document) return fail(document.error());
    return organize_document(std::move(*document), input, output, pages, rotations, existing);
}

Result<void> organize_document(Document document, const std::filesystem::path& input,
                               const std::filesystem::path& output, const std::vector<std::uint32_t>& pages,
                               const RotationMap& rotations, ExistingOutput existing, WrittenFile* written) {
    auto source = prepare_selection_source(std::move(document));
    if (!source) return fail(source.error());
    return write_page_selection(*source, input, output, pages, rotations, existing, written, true);
}

}  // namespace quorvel
