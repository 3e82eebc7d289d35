#include "Organize.h"

#include <algorithm>
#include <set>

#include "Destinations.h"
#include "Document.h"
#include "FileSystem.h"
#include "Object.h"
#include "PageReferences.h"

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

Result<void> rebuild_page_tree(QPDF& pdf, const std::vector<std::uint32_t>& pages, const RotationMap& rotations) {
    // Inherited attributes go down to the pages first: the intermediate nodes
    // that carried them are dropped below.
    push_inherited_attributes(pdf);
    const PageMap map = page_map(pdf);
    if (auto valid = check_selection(pages, map.size()); !valid) return valid;
    auto root = page_tree_root(pdf);
    if (!root) return fail(root.error());

    const auto ids = page_ids_for_numbers(pages, map);
    for (auto id : ids) {
        QPDFObjectHandle page = pdf.getObject(id);
        if (page.isDictionary()) page.replaceKey("/Parent", *root);
    }
    for (auto [number, degrees] : rotations) {
        auto found = map.find(number);
        if (found == map.end()) continue;
        QPDFObjectHandle page = pdf.getObject(found->second);
        if (page.isDictionary()) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(normalized_degrees(degrees)));
    }
    if (!root->isDictionary()) return fail(wrong_type_text("Dictionary", *root));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto id : ids) kids.appendItem(pdf.getObject(id));
    root->replaceKey("/Kids", kids);
    root->replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(ids.size())));
    pdf.updateAllPagesCache();
    // What still leads to a dropped page would carry it into the file.
    const std::set<QPDFObjGen> kept(ids.begin(), ids.end());
    std::set<QPDFObjGen> dropped;
    for (auto& [number, id] : map)
        if (!kept.contains(id)) dropped.insert(id);
    drop_destinations_outside(pdf, kept);
    drop_page_references_outside(pdf, kept, dropped);
    // Whatever still refers to a dropped page, along a path the steps above
    // do not know, must not carry it into the file, nor through its Parent
    // the old page tree with every page and all they draw.
    for (auto id : dropped) pdf.replaceObject(id, QPDFObjectHandle::newNull());
    return {};
}

}  // namespace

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
    try {
        if (auto rebuilt = rebuild_page_tree(*document.pdf, pages, rotations); !rebuilt) return rebuilt;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return save_document_atomically(std::move(document), output, existing, output_permissions({input}), written);
}

}  // namespace quorvel
