#pragma once
// The engine's four decisions about an image, each a pure function of pixels
// and numbers: flat graphic, colour class, downsampling scale, JPEG encoding.
#include <cstdint>
#include <string>

#include "JPEG.h"
#include "PixelImage.h"

namespace quorvel {

enum class ImageColorClass { Color, Grayscale, BlackWhite };

// Few colours (grey levels for a one-channel image), or a few hundred with hard
// edges: JPEG would spoil it.
bool is_flat_graphic(const PixelImage& image);
ImageColorClass classify_image_color(const PixelImage& image, bool auto_grayscale, bool auto_black_white);
// Pushes an 8-bit grey image towards black and white, keeping 8 bits a pixel.
void apply_black_white_levels(PixelImage& gray);
std::uint8_t black_white_level(std::uint8_t v);

// At most 1: how far the image may shrink and still give target_dpi at the
// largest size the pages draw it.
double downsample_scale(double drawn_width_pt, double drawn_height_pt, std::uint32_t pixel_width,
                        std::uint32_t pixel_height, std::uint32_t target_dpi);
// Resizes to fit the box that `scale` gives, keeping the aspect ratio.
PixelImage downsample(const PixelImage& image, double scale);

}  // namespace quorvel
