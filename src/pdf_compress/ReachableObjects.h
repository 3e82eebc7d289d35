#pragma once
// The objects a written file holds: every indirect object the trailer leads
// to, as the writer finds them.
#include <qpdf/QPDF.hh>

#include <cstddef>
#include <functional>
#include <vector>

namespace quorvel {

struct QPDFObjGenHash {
    std::size_t operator()(QPDFObjGen id) const noexcept {
        return std::hash<long long>()((static_cast<long long>(id.getObj()) << 16) ^ id.getGen());
    }
};

// Each indirect object that the trailer leads to, once, in the order found
// (a stream's dictionary is followed too). An object that `stop` accepts is
// listed but not followed. Found without recursion: how deep objects nest is
// the file's to choose.
std::vector<QPDFObjectHandle> reachable_objects(QPDF& pdf, const std::function<bool(QPDFObjGen)>& stop = {});

}  // namespace quorvel
