/*
 * Draws the icon from shapes defined in a unit square, so that one description serves every size.
 * For each pixel, draw_app_icon asks shade for the colour at 16 points and averages them into
 * smooth edges.
 */
#include "AppIcon.h"

#include <algorithm>
#include <cmath>

namespace quorvel::desktop {

namespace {

struct Colour {
    double r, g, b, a;
};

// Signed distance to a rounded square centred at (0.5, 0.5).
double rounded_square(double x, double y, double half, double radius) {
    // Negative inside, zero on the edge. With half 0.40 and radius 0.11, the centre gives -0.40
    // and the point (0.95, 0.5) gives 0.05.
    double qx = std::abs(x - 0.5) - half + radius;
    double qy = std::abs(y - 0.5) - half + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

Colour shade(double x, double y) {
    constexpr double tilt = -0.21;  // about 12 degrees
    // Turning the sample point about the centre tilts the square. The page and arrow tests use the
    // unturned x and y, so they stay upright.
    double rx = 0.5 + (x - 0.5) * std::cos(tilt) - (y - 0.5) * std::sin(tilt);
    double ry = 0.5 + (x - 0.5) * std::sin(tilt) + (y - 0.5) * std::cos(tilt);
    bool in_mark = rounded_square(rx, ry, 0.40, 0.11) <= 0;
    bool in_page = x >= 0.35 && x <= 0.65 && y >= 0.24 && y <= 0.76;
    bool in_stem = std::abs(x - 0.5) <= 0.035 && y >= 0.33 && y <= 0.58;
    // The head narrows downwards: its half-width is 0.1275 at y = 0.50 and 0 at its tip, y = 0.67.
    bool in_head = y >= 0.50 && y <= 0.67 && std::abs(x - 0.5) <= (0.67 - y) * 0.75;
    if (in_page && (in_stem || in_head)) return {0x17, 0x6b, 0xff, 1};
    if (in_page) return {255, 255, 255, 1};
    if (in_mark) {
        double t = std::clamp((rx + ry) / 2, 0.0, 1.0);  // blue to cyan along the diagonal
        return {0x17 + (0x18 - 0x17) * t, 0x6b + (0xc8 - 0x6b) * t, 0xff + (0xd8 - 0xff) * t, 1};
    }
    return {0, 0, 0, 0};
}

}  // namespace

PixelImage draw_app_icon(std::uint32_t size) {
    constexpr int samples = 4;  // per axis, for smooth edges at small sizes
    PixelImage image{size, size, PixelKind::RGBA, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    for (std::uint32_t py = 0; py < size; ++py) {
        for (std::uint32_t px = 0; px < size; ++px) {
            Colour sum{0, 0, 0, 0};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    auto c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
                    // Colours are weighted by alpha so that clear samples do not darken the edges.
                    // With 8 white samples of 16, the colour stays 255 and alpha becomes 128.
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            }
            auto* out = &image.pixels[(std::size_t{py} * size + px) * 4];
            // A pixel with no covered sample keeps its zeros, which also avoids dividing by zero.
            if (sum.a > 0) {
                out[0] = static_cast<std::uint8_t>(std::lround(sum.r / sum.a));
                out[1] = static_cast<std::uint8_t>(std::lround(sum.g / sum.a));
                out[2] = static_cast<std::uint8_t>(std::lround(sum.b / sum.a));
            }
            out[3] = static_cast<std::uint8_t>(std::lround(255.0 * sum.a / (samples * samples)));
        }
    }
    return image;
}

}  // namespace quorvel::desktop
