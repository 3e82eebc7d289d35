#pragma once
// What a written file would still hold of objects meant to go: the walk from
// the trailer that the writer makes.
#include <qpdf/QPDF.hh>

#include <functional>
#include <vector>

namespace quorvel {

// Each indirect object that the trailer leads to and `stop` accepts, once, in
// the order found; the walk does not go on past it (a stream's dictionary is
// followed like any other). Found without recursion: how deep objects nest
// is the file's to choose.
std::vector<QPDFObjGen> reached_stops(QPDF& pdf, const std::function<bool(QPDFObjGen)>& stop);

}  // namespace quorvel
