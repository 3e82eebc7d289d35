#include "PageTree.h"

#include <set>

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
