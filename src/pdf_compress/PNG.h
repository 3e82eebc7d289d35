#pragma once
// PNG decoding and encoding through libpng.
#include <string>
#include <string_view>

#include "PixelImage.h"
#include "Result.h"

namespace quorvel {

// 8 bits a channel, grey or RGB, with alpha when the file has transparency;
// palette and 1, 2 and 4-bit files are expanded, 16-bit samples scaled. The
// samples are taken as stored: no gamma or colour-profile conversion.
Result<PixelImage> decode_png(std::string_view bytes);
Result<std::string> encode_png(const PixelImage& image);

}  // namespace quorvel
