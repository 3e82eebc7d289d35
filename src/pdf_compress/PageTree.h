#pragma once
// The page tree as the tools see it: page numbers from 1 mapped to page
// object ids, and attributes that pages inherit from intermediate nodes.
#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Result.h"

namespace quorvel {

// Page number (from 1) -> page object id, in page-tree order.
using PageMap = std::map<std::uint32_t, QPDFObjGen>;

// Empty when the page tree cannot be walked.
PageMap page_map(QPDF& pdf);

// The object model walks the page tree by recursion, a call per level, so a
// tree deeper than this is refused before anything walks it. Real documents
// measured need a few levels; a million pages in a balanced tree, about twenty.
inline constexpr std::size_t MAX_PAGE_TREE_DEPTH = 1000;

// The levels of nodes that hold Kids on the deepest path of the page tree,
// as the object model walks it (from the top of the Parent chain of the node
// the catalog names), counted no further than `stop_past` + 1. A node met a
// second time is not entered again: the object model stops there.
std::size_t page_tree_depth(QPDF& pdf, std::size_t stop_past = MAX_PAGE_TREE_DEPTH);
// Fails as invalid when the page tree is deeper than MAX_PAGE_TREE_DEPTH.
Result<void> check_page_tree_depth(QPDF& pdf);

// The nearest ancestor's value of an inheritable key (MediaBox, CropBox,
// Resources, Rotate); null when no ancestor has one. A Parent cycle ends the
// search.
QPDFObjectHandle inherited_value(QPDFObjectHandle page, const std::string& key);
// The page's own value of an inheritable key, else the inherited one.
QPDFObjectHandle page_attribute(QPDFObjectHandle page, const std::string& key);

// A turn in degrees taken into 0..359: -90 is 270, 450 is 90.
long long normalized_degrees(long long degrees);

// Copies MediaBox, CropBox, Resources and Rotate from the page-tree nodes
// page-tree nodes onto every page that lacks its own, so that a page keeps its
// look once it hangs directly under another root. A tree the object model
// cannot walk is left as it is.
void push_inherited_attributes(QPDF& pdf);

}  // namespace quorvel
