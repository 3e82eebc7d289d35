/*
 * Pins the decisions made from an image's pixels and drawn size: whether it is a flat graphic,
 * whether it is treated as colour, grey or black and white, and how far it is shrunk. Most
 * pictures are computed from a formula, so that their colour count, edges, chroma or midtones fall
 * on a known side of a limit. The last tests follow a scale into the resampling and check the size
 * and values that come out.
 */
#include "ImageDecisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// paint receives the column, the row and a pointer to that pixel's three bytes. It is called row
// by row from the top left, an order that the counting painter in ClassifyColor depends on.
PixelImage filled(std::uint32_t w, std::uint32_t h, std::function<void(std::uint32_t, std::uint32_t, std::uint8_t*)> paint) {
    PixelImage image{w, h, PixelKind::RGB, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) paint(x, y, &image.pixels[(static_cast<std::size_t>(y) * w + x) * 3]);
    return image;
}

}  // namespace

TEST(BlackWhiteLevels, Table) {
    // Between 45 and 210 the expected values are in * 255 / 210 with the fraction dropped: 100
    // gives 121.4, so 121. The pairs 44/45 and 210/211 hold the two ends, where the output is
    // fixed at 0 and 255.
    std::pair<int, int> cases[] = {{0, 0}, {44, 0}, {45, 54}, {100, 121}, {209, 253}, {210, 255}, {211, 255}, {255, 255}};
    for (auto [in, out] : cases) EXPECT_EQ(black_white_level(static_cast<std::uint8_t>(in)), out) << in;
}

TEST(FlatGraphic, ColoursAndEdges) {
    EXPECT_TRUE(is_flat_graphic(two_colour(320, 320)));
    EXPECT_TRUE(is_flat_graphic(PixelImage{1, 1, PixelKind::RGB, {10, 200, 30}}));
    EXPECT_FALSE(is_flat_graphic(photo_like(320, 320)));
    // 500 distinct 5-bit colours, as smooth runs (few edges) or as a
    // checkerboard of far-apart colours (many edges).
    auto palette = [](int i, std::uint8_t* p) {
        // The index is split into three base-8 digits, each times 8, which is one step of a 5-bit
        // channel. Indexes below 512 thus give distinct 5-bit colours: 499 becomes (24, 48, 56).
        p[0] = static_cast<std::uint8_t>((i % 8) * 8);
        p[1] = static_cast<std::uint8_t>(((i / 8) % 8) * 8);
        p[2] = static_cast<std::uint8_t>((i / 64) * 8);
    };
    auto smooth = filled(320, 320, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        // The index climbs from 0 to 499 in reading order, so each colour fills a run of about 205
        // pixels and changes are rare.
        int i = static_cast<int>((y * 320 + x) * 500 / (320 * 320));
        palette(i, p);
        (void)x;
    });
    auto edgy = filled(320, 320, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        int i = static_cast<int>((y * 320 + x) * 250 / (320 * 320));
        palette(i, p);
        // The right side is computed from the old red, at most 56, so every second pixel turns
        // into a light grey of 199 or more beside a dark palette colour.
        if ((x + y) % 2) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 - p[0]);
    });
    EXPECT_FALSE(is_flat_graphic(smooth));
    EXPECT_TRUE(is_flat_graphic(edgy));
}

TEST(FlatGraphic, OneChannelImagesCountGreyLevels) {
    auto gray = [](std::uint32_t w, std::uint32_t h, std::function<std::uint8_t(std::uint32_t, std::uint32_t)> level) {
        PixelImage image{w, h, PixelKind::Gray, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) image.pixels[static_cast<std::size_t>(y) * w + x] = level(x, y);
        return image;
    };
    // A grey photo has far more than 97 grey levels, though only 32 five-bit ones.
    EXPECT_FALSE(is_flat_graphic(gray_photo_like(640, 480, true)));
    // Few levels, or many with hard edges (a 100-level step between neighbours), stay flat.
    EXPECT_TRUE(is_flat_graphic(gray(320, 320, [](std::uint32_t x, std::uint32_t) { return x * 90 / 320; })));
    // Levels 0 to 149 with at most one level between neighbours: too many to pass as few, and no
    // hard edge to make up for it.
    EXPECT_FALSE(is_flat_graphic(gray(320, 320, [](std::uint32_t x, std::uint32_t) { return x * 150 / 320; })));
    EXPECT_TRUE(is_flat_graphic(gray(320, 320, [](std::uint32_t x, std::uint32_t y) {
        // One set of squares runs from 30 to 129 and the other from 150 to 249: 200 levels, with
        // side neighbours about 120 apart.
        return static_cast<std::uint8_t>((x + y) % 2 ? 30 + x * 100 / 320 : 150 + x * 100 / 320);
    })));
    // The same grey photo stored as RGB keeps the colour test: 32 five-bit colours.
    EXPECT_TRUE(is_flat_graphic(gray_photo_like(640, 480, false)));
}

TEST(ClassifyColor, ChromaAndMidtoneThresholds) {
    // Mean chroma 6.9 (near-grey) against 7.0 (colour), on 256 x 256 so the
    // thumbnail is the image itself.
    auto tinted = [](std::uint32_t rows_at_seven) {
        return filled(256, 256, [=](std::uint32_t, std::uint32_t y, std::uint8_t* p) {
            // The channels spread by 7 in the first rows and by 6 in the rest, so 230 of 256 rows
            // give a mean of 6 + 230 / 256, about 6.9.
            p[0] = 240, p[1] = 240, p[2] = static_cast<std::uint8_t>(y < rows_at_seven ? 233 : 234);
        });
    };
    EXPECT_EQ(classify_image_color(tinted(256), true, true), ImageColorClass::Color);
    EXPECT_NE(classify_image_color(tinted(230), true, true), ImageColorClass::Color);

    // Midtones below 12 % of the area make a text scan black and white.
    auto scan = [](std::uint32_t midtone_pixels) {
        std::uint32_t n = 0;
        return filled(256, 256, [&](std::uint32_t, std::uint32_t, std::uint8_t* p) {
            // n counts the calls, so the midtones fill the picture from the top until their number
            // is used up; the rest is nearly white.
            std::uint8_t v = n++ < midtone_pixels ? 128 : 250;
            p[0] = p[1] = p[2] = v;
        });
    };
    // Of 65536 pixels, 11 % comes to 7208 and 12 % to 7864.32, so the 7865 pixels used below are
    // the first whole count above the limit.
    const std::uint32_t area = 256 * 256;
    EXPECT_EQ(classify_image_color(scan(area * 11 / 100), true, true), ImageColorClass::BlackWhite);
    EXPECT_EQ(classify_image_color(scan(area * 12 / 100 + 1), true, true), ImageColorClass::Grayscale);
    EXPECT_EQ(classify_image_color(scan(area * 11 / 100), true, false), ImageColorClass::Grayscale);
    // With the second argument false the answer stays Color, even though every pixel here has
    // three equal channels.
    EXPECT_EQ(classify_image_color(scan(area * 12 / 100 + 1), false, true), ImageColorClass::Color);
    EXPECT_EQ(classify_image_color(scan(area * 11 / 100), false, false), ImageColorClass::Color);
}

TEST(DownsampleScale, TargetBoxAndNoEnlarging) {
    // 3000 pixels drawn 5 inches wide at 150 DPI: a quarter, 750 pixels.
    double s = downsample_scale(360, 240, 3000, 2000, 150);
    EXPECT_DOUBLE_EQ(s, 0.25);
    PixelImage big{3000, 2000, PixelKind::Gray, std::vector<std::uint8_t>(3000 * 2000, 90)};
    PixelImage small = downsample(big, s);
    EXPECT_EQ(small.width, 750u);
    EXPECT_EQ(small.height, 500u);
    EXPECT_EQ(small.pixels[1000], 90);
    // 7200 points are 100 inches, or 30000 pixels at 300 DPI; the plain ratio would be 300, and
    // the scale stops at 1.
    EXPECT_DOUBLE_EQ(downsample_scale(7200, 7200, 100, 100, 300), 1.0);
    // A NaN side is ignored.
    EXPECT_DOUBLE_EQ(downsample_scale(std::nan(""), 36, 100, 100, 100), 0.5);
}

TEST(Resample, ExtremeShrinkKeepsTheMeanColour) {
    // Nearly a thousand source columns fall into each output column; weights that did not add up
    // to one would move the result away from 200.
    PixelImage wide{6800, 2300, PixelKind::Gray, std::vector<std::uint8_t>(6800u * 2300u, 200)};
    PixelImage tiny = resize_triangle(wide, 7, 2);
    for (auto v : tiny.pixels) EXPECT_EQ(v, 200);
    // The opposite extreme: every output pixel has to come from the single source pixel, up to the
    // last corner.
    PixelImage thumb = thumbnail(PixelImage{1, 1, PixelKind::Gray, {77}}, 320, 320);
    EXPECT_EQ(thumb.width, 320u);
    EXPECT_EQ(thumb.pixels.back(), 77);
}
