#pragma once
// Image XObjects: taking their pixels when that needs no colour management,
// masks or unusual bit depths, and choosing a page's main image.
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "DecodeBudget.h"
#include "MemoryBudget.h"
#include "PixelImage.h"

namespace quorvel {

// What is done with an image's pixels once they are taken; each use makes
// working copies of its own.
enum class ImageUse {
    // Turned grey, resized, and encoded as a JPEG that is kept only when it is
    // smaller than the stored stream: the engine's work.
    Recompress,
    // A thumbnail, encoded as PNG.
    Thumbnail,
    // The whole image encoded as PNG.
    Png,
};

// What taking an image's pixels found besides them.
struct ImageFindings {
    // For ImageUse::Recompress, when the pixels were taken: the stream's
    // stored (still encoded) length, measured on the way.
    std::uint64_t stored_length = 0;
    // What came of it (pixels, or none) depends on the image and the decode
    // budget alone, not on the memory the work had left: another try, charged
    // to the same budget, ends the same way.
    bool settled = false;
};

// The image's pixels, or none when they cannot be taken plainly: only 8-bit
// DCT images, and Flate images in a DeviceRGB or DeviceGray named directly
// whose data has exactly the expected length, without "SMask" or "Mask"; a
// JPEG whose data ends before its image does is refused at the first sign of
// it. An image is decided whole: before it is decoded, all that decoding it
// and its `use` take is set aside from the work's memory budget, in `room`,
// which the caller keeps while it works on the pixels, and its samples are
// taken from the document's `budget` (none for an image already charged to
// it). When either does not fit what is left, none is answered and the work
// goes on without the image. A decode ends early once `cancel` is set.
std::optional<PixelImage> extract_raw_image(QPDFObjectHandle image_stream, ImageUse use,
                                            std::optional<MemoryHeadroom>& room, DecodeBudget* budget,
                                            const std::atomic<bool>* cancel = nullptr,
                                            ImageFindings* found = nullptr);
// How many times this process has tried to take an image's pixels: an image
// drawn on many pages is taken once per tool run, and tests count on that.
std::uint64_t image_extractions();

struct PageImage {
    QPDFObjGen id;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The image XObjects that a page's resources list, in their dictionary order.
std::vector<PageImage> page_images(QPDFObjectHandle page);

// The largest by area; among equal areas the last one.
std::optional<PageImage> largest_page_image(const std::vector<PageImage>& images);

}  // namespace quorvel
