#pragma once
// What ties pages to the logical structure, the form and article threads,
// for pages a document no longer shows.
#include <qpdf/QPDF.hh>

#include <set>

namespace quorvel {

// Before pages leave a document: structure elements lose their Pg entry when
// it names a page that is not kept, along with their marked-content and
// object references on it; the parent tree loses the entries of the dropped
// pages and of their annotations; form fields lose their widgets on dropped
// pages, and a field left without any widget is removed; article beads on
// dropped pages leave their threads and the kept pages' bead lists, and a
// thread left without beads is removed. Otherwise they would keep those
// pages, and everything the pages draw, in the written file. Parts the object
// model cannot read are left as they are.
void drop_page_references_outside(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages,
                                  const std::set<QPDFObjGen>& dropped_pages);

}  // namespace quorvel
