#pragma once
// Image XObjects: taking their pixels when that needs no colour management,
// masks or unusual bit depths, and choosing a page's main image.
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <vector>

#include "PixelImage.h"

namespace quorvel {

// The image's pixels, or none when they cannot be taken plainly: only 8-bit
// DCT images, and Flate images in a DeviceRGB or DeviceGray named directly
// whose data has exactly the expected length, without "SMask" or "Mask".
std::optional<PixelImage> extract_raw_image(QPDFObjectHandle image_stream);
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
