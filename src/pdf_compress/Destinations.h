#pragma once
// Destinations (explicit, named, and in GoTo actions) that lead to pages a
// document no longer shows.
#include <qpdf/QPDF.hh>

#include <memory>

#include "PageSelection.h"

namespace quorvel {

class EditJournal;
struct DestinationIndex;

// Where the document's named destinations and outline entries lead, read
// once for every selection cut from the document. Parts the object model
// cannot read are left out, and nothing is pruned there.
std::shared_ptr<const DestinationIndex> index_destinations(QPDF& pdf, const PagePositions& positions);

// Before pages leave a document: link annotations on the kept pages that lead
// to another page are dropped, outline entries that do keep their title but
// lose their Dest and GoTo action, named destinations (the Dests name tree
// and the catalog's Dests dictionary) and a GoTo open action that do are
// removed; actions that the open action, an outline entry or an annotation
// on a kept page would lead on to through Next and that go to another page
// leave that sequence. Otherwise they would keep those pages, and everything
// the pages draw, in the written file. Parts the object model cannot read
// are left as they are. Every object is kept in `journal` before it changes,
// and an action that several others lead to is walked once.
void drop_destinations_outside(QPDF& pdf, const DestinationIndex& index, const PageSelection& selection,
                               EditJournal& journal, WalkVisits& visits);

}  // namespace quorvel
