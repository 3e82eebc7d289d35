#pragma once
// JPEG decoding and baseline encoding through libjpeg-turbo.
#include <string>
#include <string_view>

#include "PixelImage.h"
#include "Result.h"

namespace quorvel {

// 8-bit grey or RGB pixels; CMYK, 12-bit and oversized images are refused.
Result<PixelImage> decode_jpeg(std::string_view bytes);

// Baseline JPEG with the standard quantisation and Huffman tables, every
// component sampled 1x1; grey images get one component. Quality 0 counts as 1,
// above 100 as 100. The output is taken as any other memory of the work: past
// its budget, std::bad_alloc.
Result<std::string> encode_jpeg(const PixelImage& image, int quality);

}  // namespace quorvel
