#include "DecodeBudget.h"

namespace quorvel {

namespace {

// Placeholder figures, set from measurement.
constexpr std::uint64_t FLOOR = 1ull << 30;
constexpr std::uint64_t PER_FILE_BYTE = 256;

}  // namespace

DecodeBudget document_decode_budget(std::uint64_t input_size) {
    return DecodeBudget{FLOOR + PER_FILE_BYTE * input_size};
}

}  // namespace quorvel
