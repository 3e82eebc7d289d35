#pragma once
// The largest size, in points, at which the pages draw each image XObject:
// just enough of the content streams to follow the transformation matrix.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <map>
#include <set>
#include <string_view>

#include "ContentBudget.h"

namespace quorvel {

// [a b c d e f] in PDF order: (x, y) -> (a x + c y + e, b x + d y + f).
struct TransformMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct DrawnSize {
    double width = 0;  // points
    double height = 0;
};

using DrawnSizeMap = std::map<QPDFObjGen, DrawnSize>;
using FormPath = std::set<QPDFObjGen>;

TransformMatrix multiply_matrix(const TransformMatrix& a, const TransformMatrix& b);
// A form's "Matrix" when it is a direct array of six numbers; identity otherwise.
TransformMatrix form_matrix(QPDFObjectHandle form_dict);

// Walks one content stream (depth 0 for a page), recording drawn image sizes,
// and the forms it draws. Never fails: a stream that does not parse
// contributes nothing. False when the budget ran out before the walk ended.
bool collect_drawn_image_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                               const TransformMatrix& start, DrawnSizeMap& sizes, FormPath& form_path,
                               unsigned depth, ContentBudget& budget);

// The whole document: every page in page order, with its own resources, all
// within one `budget` (what is left of it stays there). Content that several
// pages or placements share is read once: what it draws from a given start is
// kept and applied at each use, and each use is charged its draws and form
// visits. Once the budget has run out, every image that the pages not fully
// measured can draw is left out of the map, so that none is downsampled. The
// walk ends early, within milliseconds, once `cancel` is set; the map is then
// of no use.
DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, ContentBudget& budget,
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace quorvel
