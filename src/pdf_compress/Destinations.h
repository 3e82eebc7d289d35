#pragma once
// Destinations (explicit, named, and in GoTo actions) that lead to pages a
// document no longer shows.
#include <qpdf/QPDF.hh>

#include <set>

namespace quorvel {

// Before pages leave a document: link annotations on the kept pages that lead
// to another page are dropped, outline entries that do keep their title but
// lose their Dest and GoTo action, named destinations (the Dests name tree
// and the catalog's Dests dictionary) and a GoTo open action that do are
// removed; actions that the open action, an outline entry or an annotation
// on a kept page would lead on to through Next and that go to another page
// leave that sequence. Otherwise they would keep those pages, and everything
// the pages draw, in the written file. Parts the object model cannot read
// are left as they are.
void drop_destinations_outside(QPDF& pdf, const std::set<QPDFObjGen>& kept_pages);

}  // namespace quorvel
