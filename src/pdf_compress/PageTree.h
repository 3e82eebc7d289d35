#pragma once
// The page tree as the tools see it: page numbers from 1 mapped to page
// object ids, and attributes that pages inherit from intermediate nodes.
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <map>
#include <string>

namespace quorvel {

// Page number (from 1) -> page object id, in page-tree order.
using PageMap = std::map<std::uint32_t, QPDFObjGen>;

// Empty when the page tree cannot be walked.
PageMap page_map(QPDF& pdf);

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
