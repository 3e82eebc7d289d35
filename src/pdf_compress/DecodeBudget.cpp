#include "DecodeBudget.h"

#include <mutex>
#include <utility>

#include "PixelImage.h"

namespace quorvel {

namespace {

// Measured (bench-decode-budget) on the 3,735 documents of the TeX Live
// documentation, the development corpus, scans of manual pages made at 300
// and 600 pixels per inch in colour and grey (JPEG at qualities 30 and 75, and
// Flate) and photos stored as they were taken: none decoded more than 63
// samples per byte of its file (a 180 KB theme sample of four photos; scans
// at most 56, flat Flate graphics 23, photos 52), and none more than 420
// million samples (twelve pages scanned in grey at 600 pixels per inch).
// Compression takes some 7 ns a sample of a JPEG and up to 25 of a Flate
// image. The floor holds two of the largest image that memory allows (so
// that a small file with one such image is never refused) and stops a
// hostile file of a few kilobytes within about seven seconds; the share that
// grows with the file is four times the densest document.
constexpr DecodeBudgetRule MEASURED{2 * MAX_DECODED_IMAGE_BYTES, 256};

std::mutex rule_lock;
DecodeBudgetRule rule = MEASURED;

}  // namespace

DecodeBudget document_decode_budget(std::uint64_t input_size) {
    std::lock_guard hold(rule_lock);
    return DecodeBudget{rule.floor + rule.per_file_byte * input_size};
}

DecodeBudgetRule set_decode_budget_rule(DecodeBudgetRule replacement) {
    std::lock_guard hold(rule_lock);
    return std::exchange(rule, replacement);
}

}  // namespace quorvel
