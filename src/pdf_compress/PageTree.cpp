#include "PageTree.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Document.h"

namespace quorvel {

PageMap page_map(QPDF& pdf) {
    PageMap pages;
    try {
        std::uint32_t number = 0;
        for (auto& page : page_objects(pdf)) pages.emplace(++number, page.getObjGen());
    } catch (const std::exception&) {
        pages.clear();
    }
    return pages;
}

namespace {

bool holds_kids(QPDFObjectHandle node) { return node.isDictionary() && node.hasKey("/Kids"); }

// The node the object model starts its walk from: when the catalog names a
// node that has a Parent, it climbs to the top of that chain.
QPDFObjectHandle walked_root(QPDF& pdf) {
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> seen;
    while (pages.isDictionary() && pages.hasKey("/Parent") && seen.insert(pages.getObjGen()).second)
        pages = pages.getKey("/Parent");
    return pages;
}

}  // namespace

std::size_t page_tree_depth(QPDF& pdf, std::size_t stop_past) {
    QPDFObjectHandle root = walked_root(pdf);
    if (!holds_kids(root)) return 0;
    // A stack of our own: the depth is the file's to choose.
    struct Level {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::vector<Level> path{{root.getKey("/Kids")}};
    std::set<QPDFObjGen> entered{root.getObjGen()};
    std::size_t deepest = 1;
    while (!path.empty() && deepest <= stop_past) {
        Level& level = path.back();
        if (!level.kids.isArray() || level.next >= level.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        if (!holds_kids(kid) || !entered.insert(kid.getObjGen()).second) continue;
        path.push_back({kid.getKey("/Kids")});
        deepest = std::max(deepest, path.size());
    }
    return deepest;
}

Result<void> check_page_tree_depth(QPDF& pdf) {
    try {
        if (page_tree_depth(pdf) > MAX_PAGE_TREE_DEPTH)
            return fail("invalid_pdf|The page tree is nested more than " + std::to_string(MAX_PAGE_TREE_DEPTH) +
                        " levels deep");
    } catch (const std::exception&) {
        // A tree that cannot be walked is the object model's to report.
    }
    return {};
}

namespace {

// Direct parts are copied, so that no two pages share a direct object;
// references stay references.
QPDFObjectHandle copy_direct_parts(QPDFObjectHandle value) {
    if (value.isIndirect()) return value;
    if (value.isArray()) {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (auto& item : value.aitems()) array.appendItem(copy_direct_parts(item));
        return array;
    }
    if (value.isDictionary()) {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        for (auto& [key, item] : value.ditems()) dict.replaceKey(key, copy_direct_parts(item));
        return dict;
    }
    return value.shallowCopy();
}

}  // namespace

QPDFObjectHandle inherited_value(QPDFObjectHandle page, const std::string& key) {
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle node = page.getKey("/Parent"); node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        if (node.hasKey(key)) return node.getKey(key);
    }
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle page_attribute(QPDFObjectHandle page, const std::string& key) {
    return page.hasKey(key) ? page.getKey(key) : inherited_value(page, key);
}

long long normalized_degrees(long long degrees) { return (degrees % 360 + 360) % 360; }

void push_inherited_attributes(QPDF& pdf) {
    // The page's own value is written as the object model holds it: a MediaBox
    // written directly stays direct, so readers of the page's own box see it.
    for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
        try {
            for (auto& page : page_objects(pdf)) {
                if (!page.isDictionary() || page.hasKey(key)) continue;
                QPDFObjectHandle value = inherited_value(page, key);
                if (!value.isNull()) page.replaceKey(key, copy_direct_parts(value));
            }
        } catch (const std::exception&) {
            // A tree the object model cannot walk stays as it is.
        }
    }
}

}  // namespace quorvel
