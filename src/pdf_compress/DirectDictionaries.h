#pragma once
// An object's dictionary together with every dictionary written directly
// inside it, at any depth: a catalog's inline Names dictionary, an
// annotation's inline action. References are not followed; the objects they
// name are visited on their own.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>

namespace quorvel {

// Calls `visit` on the object's own dictionary (a stream's dictionary for a
// stream) first, then on the direct dictionaries below it. Objects that are
// neither dictionaries nor streams have none.
void for_each_direct_dictionary(QPDFObjectHandle object, const std::function<void(QPDFObjectHandle)>& visit);

}  // namespace quorvel
