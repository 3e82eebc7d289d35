#include "DirectDictionaries.h"

#include <vector>

namespace quorvel {

void for_each_direct_dictionary(QPDFObjectHandle object, const std::function<void(QPDFObjectHandle)>& visit) {
    QPDFObjectHandle top;
    if (object.isStream()) top = object.getDict();
    else if (object.isDictionary()) top = object;
    else return;
    // A worklist instead of recursion: nesting depth is the file's to choose.
    std::vector<QPDFObjectHandle> pending{top};
    while (!pending.empty()) {
        QPDFObjectHandle current = pending.back();
        pending.pop_back();
        std::vector<QPDFObjectHandle> children;
        if (current.isDictionary()) {
            visit(current);
            // Read after the visit, so that removed entries are not descended into.
            for (auto& [key, value] : current.ditems()) children.push_back(value);
        } else {
            children = current.getArrayAsVector();
        }
        for (auto& child : children)
            if (!child.isIndirect() && (child.isDictionary() || child.isArray())) pending.push_back(child);
    }
}

}  // namespace quorvel
