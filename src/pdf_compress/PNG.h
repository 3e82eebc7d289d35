#pragma once
// PNG decoding and encoding through libpng's simplified interface.
#include <string>
#include <string_view>

#include "PixelImage.h"
#include "Result.h"

namespace quorvel {

// 8 bits a channel, grey or RGB, with alpha when the file has it; palette
// and 16-bit files are expanded and reduced to that.
Result<PixelImage> decode_png(std::string_view bytes);
Result<std::string> encode_png(const PixelImage& image);

}  // namespace quorvel
