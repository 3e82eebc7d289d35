/*
 * Judges an image by its pixels and adapts it. is_flat_graphic and classify_image_color look at
 * thumbnails converted to RGB, so their limits apply to a reduced sample and not to the full
 * image. Resizing takes two steps: downsample_scale turns a drawn size into a factor of at most 1,
 * and downsample applies a factor. No state is kept between calls.
 */
#include "ImageDecisions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quorvel {

bool is_flat_graphic(const PixelImage& image) {
    PixelImage thumb = to_rgb(thumbnail(image, 320, 320));
    const std::uint32_t w = thumb.width, h = thumb.height;
    // Five bits a channel leave a grey image at most 32 colours, so a grey
    // photo would always look flat: one-channel images count 8-bit grey levels.
    const bool gray = image.kind == PixelKind::Gray;
    std::vector<bool> seen(1u << 15, false);
    std::size_t distinct = 0;
    std::uint64_t pairs = 0, edges = 0;
    const std::uint8_t* px = thumb.pixels.data();
    auto differs = [](const std::uint8_t* p, const std::uint8_t* q) {
        // The three channel differences are summed: two greys 51 levels apart give 153 and count
        // as an edge, 50 apart give 150 and do not.
        return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) >= 151;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = px + (static_cast<std::size_t>(y) * w + x) * 3;
            // Both keys fit the 32768 slots of `seen`: (255, 128, 0) becomes 31744 + 512 + 0 =
            // 32256, and a grey level stays below 256.
            unsigned key = gray ? p[0] : ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
            if (!seen[key]) seen[key] = true, ++distinct;
            if (x > 0) {
                ++pairs;
                edges += differs(p, p - 3);
            }
            if (y > 0) {
                ++pairs;
                edges += differs(p, p - static_cast<std::size_t>(w) * 3);
            }
        }
    }
    // A grey image has at most 256 distinct keys, so from 97 up its share of edges alone decides.
    if (distinct < 97) return true;
    return distinct < 769 && static_cast<double>(edges) / static_cast<double>(std::max<std::uint64_t>(pairs, 1)) > 0.12;
}

ImageColorClass classify_image_color(const PixelImage& image, bool auto_grayscale, bool auto_black_white) {
    PixelImage thumb = to_rgb(thumbnail(image, 256, 256));
    double chroma = 0;
    std::uint64_t midtones = 0;
    const std::size_t n = static_cast<std::size_t>(thumb.width) * thumb.height;
    const std::uint8_t* p = thumb.pixels.data();
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        chroma += hi - lo;
        // The weights add up to 256, so white stays 255 after the shift.
        unsigned luma = (54u * p[0] + 183u * p[1] + 19u * p[2]) >> 8;
        if (luma >= 45 && luma <= 209) ++midtones;
    }
    const double area = static_cast<double>(std::max<std::uint32_t>(thumb.width, 1)) *
                        static_cast<double>(std::max<std::uint32_t>(thumb.height, 1));
    if (!(chroma / area < 7.0)) return ImageColorClass::Color;
    // Tested before greyscale, so an image that qualifies for both becomes black and white.
    if (auto_black_white && static_cast<double>(midtones) / area < 0.12) return ImageColorClass::BlackWhite;
    if (auto_grayscale) return ImageColorClass::Grayscale;
    return ImageColorClass::Color;
}

std::uint8_t black_white_level(std::uint8_t v) {
    if (v < 45) return 0;
    if (v > 210) return 255;
    // Stretches 45..210 to 54..255, so the levels jump from 0 to 54 at 45.
    return static_cast<std::uint8_t>(v * 255 / 210);
}

void apply_black_white_levels(PixelImage& gray) {
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = black_white_level(static_cast<std::uint8_t>(v));
    for (auto& v : gray.pixels) v = table[v];
}

namespace {

// min that ignores a NaN operand.
double min_ignoring_nan(double a, double b) { return std::fmin(a, b); }

std::uint32_t round_size(double v) {
    if (std::isnan(v)) return 1;
    double r = std::round(v);  // halves away from zero
    return static_cast<std::uint32_t>(std::clamp(r, 1.0, 4294967295.0));
}

}  // namespace

double downsample_scale(double drawn_w, double drawn_h, std::uint32_t pixel_w, std::uint32_t pixel_h,
                        std::uint32_t target_dpi) {
    const double dpi = static_cast<double>(target_dpi);
    double sx = (drawn_w / 72.0) * dpi / static_cast<double>(pixel_w);
    double sy = (drawn_h / 72.0) * dpi / static_cast<double>(pixel_h);
    // The smaller ratio wins: 3000 x 2000 pixels drawn at 360 x 360 points for 150 dpi give 0.25
    // and 0.375, hence 0.25.
    double s = min_ignoring_nan(sx, sy);
    return min_ignoring_nan(s, 1.0);
}

PixelImage downsample(const PixelImage& image, double scale) {
    const std::uint32_t tw = round_size(static_cast<double>(image.width) * scale);
    const std::uint32_t th = round_size(static_cast<double>(image.height) * scale);
    // Rounding can bend the proportions, so the size is derived again from the tighter axis: 100 x
    // 4 at 0.3 rounds to 30 x 1, r becomes 0.25, and the result is 25 x 1.
    double r = min_ignoring_nan(static_cast<double>(tw) / image.width, static_cast<double>(th) / image.height);
    const std::uint32_t nw = round_size(static_cast<double>(image.width) * r);
    const std::uint32_t nh = round_size(static_cast<double>(image.height) * r);
    if (nw == image.width && nh == image.height) return image;
    return resize_triangle(image, nw, nh);
}

}  // namespace quorvel
