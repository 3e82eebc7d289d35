/*
 * Undo log for edits to a parsed document: an object is copied just before its first change, and
 * restore walks the copies backwards to put the old contents back. kept_ and known_ grow and empty
 * together, so only the first copy of an object counts.
 */
#include "EditJournal.h"

namespace quorvel {

void EditJournal::keep(QPDFObjectHandle object) {
    if (!object.isDictionary() && !object.isArray()) return;
    // Identity is the object's address; the handle stored in kept_ holds the object alive, so that
    // address cannot pass to another one meanwhile.
    if (!known_.insert(object.getObjectPtr()).second) return;
    kept_.push_back({object, object.unsafeShallowCopy()});
}

void EditJournal::make_null(QPDF& pdf, QPDFObjGen id) {
    keep(pdf.getObject(id));
    pdf.replaceObject(id, QPDFObjectHandle::newNull());
}

void EditJournal::restore(QPDF& pdf) {
    // Objects made null were kept last and come back first: a dictionary put
    // back drops an entry whose value is null at that moment.
    for (auto entry = kept_.rbegin(); entry != kept_.rend(); ++entry) {
        QPDFObjectHandle& object = entry->object;
        if (object.isIndirect()) {
            pdf.replaceObject(object.getObjGen(), entry->copy);
        } else if (entry->copy.isArray()) {
            object.setArrayFromVector(entry->copy.getArrayAsVector());
        } else {
            // Keys added since the copy go first, as writing the old entries back would leave them
            // in place.
            for (auto& key : object.getKeys())
                if (!entry->copy.hasKey(key)) object.removeKey(key);
            for (auto& [key, value] : entry->copy.ditems()) object.replaceKey(key, value);
        }
    }
    kept_.clear();
    known_.clear();
}

void keep_array_items(EditJournal& journal, QPDFObjectHandle dict, const std::string& key,
                      const std::function<bool(QPDFObjectHandle)>& keep) {
    if (!dict.isDictionary()) return;
    QPDFObjectHandle array = dict.getKey(key);
    if (!array.isArray()) return;
    std::vector<QPDFObjectHandle> kept;
    for (auto& item : array.aitems())
        if (keep(item)) kept.push_back(item);
    // Items are only ever dropped, so equal counts mean that all were accepted.
    if (kept.size() == static_cast<std::size_t>(array.getArrayNItems())) return;
    journal.keep(dict);
    dict.replaceKey(key, QPDFObjectHandle::newArray(kept));
}

}  // namespace quorvel
