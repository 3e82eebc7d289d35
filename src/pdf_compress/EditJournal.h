#pragma once
// The changes that cutting one page selection out of a document makes to it,
// undone once that selection is written, so that the next selection starts
// from the document as it was read: a split writes every part from one
// parsed document, and nothing one part changes reaches the next.
#include <qpdf/QPDF.hh>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvel {

class EditJournal {
  public:
    // Keeps the dictionary or array as it is now; called before its first
    // change. What it holds directly that is changed in turn is kept on its
    // own, so its top level is all that is copied. Anything else is ignored.
    void keep(QPDFObjectHandle object);
    // Keeps the object and makes it null, for every reference to it.
    void make_null(QPDF& pdf, QPDFObjGen id);
    // Puts back everything kept, the last first, and starts over empty.
    // Objects held directly keep their identity, so references to them taken
    // before the change stay good.
    void restore(QPDF& pdf);

  private:
    struct Kept {
        QPDFObjectHandle object;
        QPDFObjectHandle copy;
    };
    std::vector<Kept> kept_;
    std::unordered_set<const void*> known_;
};

// Replaces the array under `key` by a new one holding the items that `keep`
// accepts, keeping `dict` in the journal first; nothing changes when it
// accepts them all or `dict` holds no array there. A new array, since the old
// one may be shared with other objects.
void keep_array_items(EditJournal& journal, QPDFObjectHandle dict, const std::string& key,
                      const std::function<bool(QPDFObjectHandle)>& keep);

}  // namespace quorvel
