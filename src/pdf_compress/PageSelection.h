#pragma once
// The pages that one selection keeps of a document, as the walks that prune
// what leads to the other pages ask for them.
#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "Object.h"

namespace quorvel {

// Each page of the document by object id: its position in page order, from 0.
using PagePositions = std::unordered_map<QPDFObjGen, std::uint32_t, QPDFObjGenHash>;

struct PageSelection {
    const PagePositions* positions = nullptr;
    std::set<QPDFObjGen> kept;  // in id order, the order kept pages are walked in
    std::vector<char> kept_at;  // by position

    std::optional<std::uint32_t> position(QPDFObjGen id) const {
        auto found = positions->find(id);
        if (found == positions->end()) return std::nullopt;
        return found->second;
    }
    // A page of the document that the selection leaves out.
    bool drops(QPDFObjGen id) const {
        auto at = position(id);
        return at && !kept_at[*at];
    }
};

// How many objects of each kind the walks of one selection visited: an
// object that several others lead to counts once.
struct WalkVisits {
    std::size_t actions = 0;
    std::size_t outline_entries = 0;
    std::size_t name_nodes = 0;
    std::size_t structure_elements = 0;
    std::size_t fields = 0;
    std::size_t beads = 0;
};

}  // namespace quorvel
