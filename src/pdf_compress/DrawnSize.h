#pragma once
// The largest size, in points, at which the pages draw each image XObject:
// just enough of the content streams to follow the transformation matrix.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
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

// The work one page's walk may do. Forms that draw one another several times
// make the walk grow exponentially with their nesting (12 levels of forms each
// drawing the next 4 times are 5.6 million visits, 16 levels drawing the next
// 10 times 10^15), and a few kilobytes of content may inflate to gigabytes;
// unbounded, such a page takes minutes or never ends. Once any count runs out
// the page's walk stops.
//
// The walk reads 20 to 40 MB of real content a second (dense vector drawing:
// some 3 million operators a second), and a form visit costs a few
// microseconds besides its content. Each count therefore stops a hostile page
// within about three seconds, while real pages stay well inside: their content
// rarely reaches a few tens of megabytes or a few million operators, and even
// maps that place a symbol form at every point draw forms some thousands of
// times. A page beyond the budget merely keeps its images at their stored size.
struct WalkBudget {
    std::uint64_t form_visits = 100'000;
    std::uint64_t operators = 8'000'000;
    std::uint64_t content_bytes = 64ull << 20;  // decoded, the page's own content and every form visited
};

// Walks one content stream (depth 0 for a page), recording drawn image sizes,
// and the forms it draws. Never fails: a stream that does not parse
// contributes nothing. False when the budget ran out before the walk ended.
bool collect_drawn_image_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                               const TransformMatrix& start, DrawnSizeMap& sizes, FormPath& form_path,
                               unsigned depth, WalkBudget& budget);

// The whole document: every page in page order, with its own resources and a
// fresh `page_budget`. A page whose walk ran out of budget measured its images
// only in part: every image it can draw is left out of the map, so that none
// is downsampled.
DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, const WalkBudget& page_budget = {});

}  // namespace quorvel
