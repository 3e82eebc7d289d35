#pragma once
// The compression engine: one PDF file in, a smaller one out.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "DecodeBudget.h"
#include "Document.h"
#include "DrawnSize.h"
#include "Result.h"

namespace quorvel {

struct CompressionSettings {
    std::uint32_t target_dpi = 160;
    std::uint8_t jpeg_quality = 76;
    bool auto_grayscale = true;
    bool auto_black_white = true;
};

// "high", "smallest", and any other word the balanced profile.
CompressionSettings profile_settings(std::string_view profile);

struct CompressionStats {
    std::uint64_t images_seen = 0;
    std::uint64_t images_recompressed = 0;
    std::uint64_t images_downsampled = 0;
    std::uint64_t grayscale_converted = 0;
    std::uint64_t black_white_converted = 0;
    std::uint64_t skipped_flat = 0;
    bool used_original = false;
};

// A new JPEG replaces an image only when it is smaller by more than this.
inline constexpr std::uint64_t RECOMPRESSION_MARGIN = 128;

// Where the engine writes. A path alone names a file that the engine creates
// (with the input's permission bits) or truncates. A descriptor is a file that
// the caller created and holds open for reading and writing: the engine then
// writes, measures, checks and replaces it through the descriptor only, so that
// whoever may rename files in its folder cannot send the output elsewhere; the
// path then only names it in messages.
struct CompressionOutput {
    CompressionOutput(std::filesystem::path path) : path(std::move(path)) {}
    CompressionOutput(const char* path) : path(path) {}
    CompressionOutput(std::filesystem::path path, int fd) : path(std::move(path)), fd(fd) {}
    std::filesystem::path path;
    int fd = -1;
};

// Writes the compressed document into `output`; when the result is not
// smaller, the output becomes a copy of the input instead, except when an
// encrypted input is written out decrypted. A failure may leave the output
// partly written; removing it is the caller's business.
Result<CompressionStats> compress_document(const std::filesystem::path& input, const CompressionOutput& output,
                                           CompressionSettings settings, const std::atomic<bool>* cancel,
                                           const std::optional<std::string>& password, bool preserve_encryption);

// What came of an image that no setting changes.
enum class ImageLesson {
    Decoded,   // its samples were charged to the decode budget, once for all
    Flat,      // a flat graphic, kept as it is
    LeftAsIs,  // its pixels cannot be taken, or its colours would not survive a JPEG
};

// What compressing a document learns of it that no setting changes: the size
// at which its pages draw each image, what decoding its images may still
// produce, and what came of each image as far as no setting decides it. Work
// that compresses one document with several settings learns it once.
struct DocumentLessons {
    std::optional<DrawnSizeMap> drawn_sizes;
    DecodeBudget decode;
    std::map<QPDFObjGen, ImageLesson> images;
};

// The same for an input already loaded from `input` (which still serves to
// compare sizes and to copy the original over the output). Given `lessons`,
// what they hold is taken as known, and what is learned is added to them:
// they must come from the same input.
Result<CompressionStats> compress_loaded_document(Document document, const std::filesystem::path& input,
                                                  const CompressionOutput& output, CompressionSettings settings,
                                                  const std::atomic<bool>* cancel,
                                                  const std::optional<std::string>& password,
                                                  bool preserve_encryption, DocumentLessons* lessons = nullptr);

// How many times this process has walked a document's content for the sizes
// at which its images are drawn: once per document compressed, however many
// settings it is compressed with, and tests count on that.
std::uint64_t drawn_size_walks();

// The engine as a value, for callers that let tests run something else.
using CompressionEngine = std::function<Result<CompressionStats>(
    const std::filesystem::path& input, const CompressionOutput& output, CompressionSettings settings,
    const std::atomic<bool>* cancel, const std::optional<std::string>& password, bool preserve_encryption)>;

// Copies the document's input, as it was opened, into the open output when the
// output is not smaller; true when it did.
Result<bool> keep_smaller_output(const Document& input, int output_fd);

}  // namespace quorvel
