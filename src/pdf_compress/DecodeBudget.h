#pragma once
// The samples that decoding a document's images may produce: one budget for
// the whole document, shared by all its images.
#include <cstdint>

namespace quorvel {

// A JPEG's decoding costs the pixels its header names, not the bytes it holds:
// a few kilobytes may claim 80 megapixels, and forty such images take minutes
// to decode, resample and encode. Each image's samples (width x height x
// channels) are taken from the budget as its decoding begins; an image whose
// samples do not fit what is left is never decoded and is treated as one that
// does not fit the memory budget.
struct DecodeBudget {
    std::uint64_t samples = 0;

    // Takes `count` samples: false, taking none, when they do not fit.
    bool take(std::uint64_t count) {
        if (count > samples) return false;
        samples -= count;
        return true;
    }
};

// The budget for a document whose file takes `input_size` bytes: a floor that
// any small real document fits, and more for every byte than real documents
// measured need, with room to spare (see DecodeBudget.cpp).
DecodeBudget document_decode_budget(std::uint64_t input_size);

// What document_decode_budget gives: tests may set a smaller rule, to reach
// the budget with small images. Answers the rule it replaces.
struct DecodeBudgetRule {
    std::uint64_t floor = 0;
    std::uint64_t per_file_byte = 0;
};
DecodeBudgetRule set_decode_budget_rule(DecodeBudgetRule rule);

}  // namespace quorvel
