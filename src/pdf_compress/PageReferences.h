#pragma once
// What ties pages to the logical structure, the form and article threads,
// for pages a document no longer shows.
#include <qpdf/QPDF.hh>

#include <memory>

#include "PageSelection.h"

namespace quorvel {

class EditJournal;
struct PageReferenceIndex;

// Which pages list each annotation, and what the pages give the structure's
// parent tree, read once for every selection cut from the document.
std::shared_ptr<const PageReferenceIndex> index_page_references(QPDF& pdf, const PagePositions& positions);

// Before pages leave a document: structure elements lose their Pg entry when
// it names a page that is not kept, along with their marked-content and
// object references on it; the parent tree loses the entries of the dropped
// pages and of their annotations; form fields lose their widgets on dropped
// pages, and a field left without any widget is removed; article beads on
// dropped pages leave their threads and the kept pages' bead lists, and a
// thread left without beads is removed. Otherwise they would keep those
// pages, and everything the pages draw, in the written file. Parts the object
// model cannot read are left as they are. Every object is kept in `journal`
// before it changes; each element, field and bead is visited once, without
// recursion.
void drop_page_references_outside(QPDF& pdf, const PageReferenceIndex& index, const PageSelection& selection,
                                  EditJournal& journal, WalkVisits& visits);

}  // namespace quorvel
