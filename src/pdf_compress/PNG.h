#pragma once
// PNG decoding and encoding through libpng.
#include <expected>
#include <string>
#include <string_view>

#include "PixelImage.h"
#include "Result.h"
#include "WriteFailure.h"

namespace quorvel {

// 8 bits a channel, grey or RGB, with alpha when the file has transparency;
// palette and 1, 2 and 4-bit files are expanded, 16-bit samples scaled. The
// samples are taken as stored: no gamma or colour-profile conversion.
Result<PixelImage> decode_png(std::string_view bytes);
// The header of a file decode_png takes, read from the bytes before its image
// data; other files are refused as decode_png refuses them.
Result<ImageHeader> read_png_header(std::string_view bytes);
Result<std::string> encode_png(const PixelImage& image);
// The same PNG written straight into the open file `fd`, where it goes
// anyway: no copy of it is held in memory.
std::expected<void, WriteFailure> write_png(int fd, const PixelImage& image);
// What the encoder itself takes besides the pixels and its output.
std::uint64_t png_encoder_bytes(std::uint32_t width, int channels);
// The most encode_png gives for an image of this size: every row and its
// filter byte stored as they are, with the framing of deflate's blocks and
// of the chunks.
std::uint64_t png_size_bound(std::uint32_t width, std::uint32_t height, int channels);

}  // namespace quorvel
