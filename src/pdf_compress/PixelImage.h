#pragma once
// Decoded pixels and the conversions and resamplings the engine applies to them.
#include <cstdint>
#include <vector>

namespace quorvel {

enum class PixelKind { Gray, GrayAlpha, RGB, RGBA };

inline int channels_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return 1;
        case PixelKind::GrayAlpha: return 2;
        case PixelKind::RGB: return 3;
        case PixelKind::RGBA: return 4;
    }
    return 1;
}

// Rows from top to bottom, each row left to right, 8 bits a channel, no padding.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelKind kind = PixelKind::Gray;
    std::vector<std::uint8_t> pixels;
};

// What an image file's header tells of its decoding, before any pixel is
// decoded.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;  // of the decoded pixels
    // What the decoder takes besides the pixels while it runs.
    std::uint64_t decoder_bytes = 0;
};

// Decoded images larger than this are declined: four workers at once must not
// exhaust memory on a header that claims a huge image.
inline constexpr std::uint64_t MAX_DECODED_IMAGE_BYTES = 512ull << 20;

bool is_gray(const PixelImage& image);
PixelImage to_rgb(const PixelImage& image);
// 8-bit grey with the luma weights 0.2126 R + 0.7152 G + 0.0722 B.
PixelImage to_gray(const PixelImage& image);

// Fits the image within box_w x box_h keeping its aspect ratio, by box
// averaging; small images are enlarged.
PixelImage thumbnail(const PixelImage& image, std::uint32_t box_w, std::uint32_t box_h);
// Resizes to exactly new_w x new_h with a triangle (bilinear) filter.
PixelImage resize_triangle(const PixelImage& image, std::uint32_t new_w, std::uint32_t new_h);

// What resampling an image of this size takes besides the image and its
// output, for any output no larger than the image or than a thumbnail box of
// up to 1024 pixels a side: the filters' weights and a ring of rows in
// floating point, a few dozen bytes for each column and row, with room to
// spare.
std::uint64_t resample_memory(std::uint32_t width, std::uint32_t height, int channels);

}  // namespace quorvel
