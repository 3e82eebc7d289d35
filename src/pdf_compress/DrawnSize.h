#pragma once
// The largest size, in points, at which the pages draw each image XObject:
// just enough of the content streams to follow the transformation matrix.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <string_view>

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

// Walks one content stream (depth 0 for a page), recording drawn image sizes.
// Never fails: a stream that does not parse contributes nothing.
void collect_drawn_image_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                               const TransformMatrix& start, DrawnSizeMap& sizes, FormPath& form_path,
                               unsigned depth);

// The whole document: every page in page order, with its own resources.
DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf);

}  // namespace quorvel
