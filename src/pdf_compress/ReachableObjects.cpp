/*
 * Walks the object graph from the trailer with an explicit stack and collects the indirect objects
 * that a caller's test picks out.
 */
#include "ReachableObjects.h"

#include <unordered_set>

#include "Object.h"

namespace quorvel {

std::vector<QPDFObjGen> reached_stops(QPDF& pdf, const std::function<bool(QPDFObjGen)>& stop) {
    std::vector<QPDFObjGen> found;
    std::unordered_set<QPDFObjGen, QPDFObjGenHash> seen;
    std::vector<QPDFObjectHandle> pending{pdf.getTrailer()};
    while (!pending.empty()) {
        QPDFObjectHandle current = pending.back();
        pending.pop_back();
        if (current.isIndirect()) {
            const QPDFObjGen id = current.getObjGen();
            // Marking an id on first sight ends reference cycles and keeps an object reached by
            // several routes from being tested or reported twice.
            if (!seen.insert(id).second) continue;
            if (stop(id)) {
                found.push_back(id);
                continue;
            }
        }
        if (current.isStream()) {
            pending.push_back(current.getDict());
        } else if (current.isDictionary()) {
            // Direct scalars are not pushed, since they can neither be an indirect object nor lead
            // to one.
            for (auto& [key, value] : current.getDictAsMap())
                if (value.isIndirect() || value.isDictionary() || value.isArray()) pending.push_back(value);
        } else if (current.isArray()) {
            for (auto& item : current.getArrayAsVector())
                if (item.isIndirect() || item.isDictionary() || item.isArray()) pending.push_back(item);
        }
    }
    return found;
}

}  // namespace quorvel
