// PNG decoding: every colour type and bit depth comes out as 8-bit samples.
#include "PNG.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

// One row of an image plus the optional chunks to write with it. There is no height field because
// write_png passes 1. Nothing checks that samples holds width times the channel count, so a
// fixture has to get that right: an RGB row 2 wide needs 6 entries.
struct PngFixture {
    std::uint32_t width = 0;
    int bit_depth = 8;
    int color_type = PNG_COLOR_TYPE_GRAY;
    std::vector<unsigned> samples;  // one row, as the file stores them (palette indices for palette files)
    std::vector<png_color> palette;
    // Alpha by palette index, for the tRNS chunk. It may be shorter than the palette; indices past
    // its end are opaque.
    std::vector<png_byte> palette_alpha;
    std::optional<double> file_gamma;  // gAMA
    bool srgb = false;                 // sRGB
};

PngFixture fixture(std::uint32_t width, int bit_depth, int color_type, std::vector<unsigned> samples) {
    PngFixture made;
    made.width = width;
    made.bit_depth = bit_depth;
    made.color_type = color_type;
    made.samples = std::move(samples);
    return made;
}

PngFixture with_palette(PngFixture made, std::vector<png_color> palette, std::vector<png_byte> alpha = {}) {
    made.palette = std::move(palette);
    made.palette_alpha = std::move(alpha);
    return made;
}

PngFixture with_gamma(PngFixture made, double file_gamma) {
    made.file_gamma = file_gamma;
    return made;
}

PngFixture marked_srgb(PngFixture made) {
    made.srgb = true;
    return made;
}

// libpng hands over the file piece by piece through this callback. The io pointer is the string
// that write_png registered with png_set_write_fn, so the pieces collect there in order.
void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A one-row PNG written by libpng itself; empty when libpng refuses the fixture.
std::string write_png(const PngFixture& fixture) {
    std::vector<png_byte> row;
    unsigned bits = 0, filled = 0;
    for (unsigned sample : fixture.samples) {
        if (fixture.bit_depth == 16) {
            row.push_back(static_cast<png_byte>(sample >> 8));
            row.push_back(static_cast<png_byte>(sample));
        } else if (fixture.bit_depth == 8) {
            row.push_back(static_cast<png_byte>(sample));
        } else {  // packed from the high bits down
            // A 4-bit row {1, 0, 2} gives 0x10 after two samples, which is pushed, and leaves 2
            // with filled at 4. Depths 1, 2 and 4 divide 8, so filled lands exactly on 8 and
            // cannot step over it.
            bits = bits << fixture.bit_depth | sample;
            filled += fixture.bit_depth;
            if (filled == 8) row.push_back(static_cast<png_byte>(bits)), bits = filled = 0;
        }
    }
    // A row that ends inside a byte is shifted up to the high bits: three 1-bit samples {1, 0, 1}
    // leave bits at 5 and filled at 3, and 5 << 5 is 0xA0.
    if (filled > 0) row.push_back(static_cast<png_byte>(bits << (8 - filled)));

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by a long jump back to this point, where setjmp then returns
    // nonzero. png and info are set before it, so both can be freed here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_to_string, nullptr);
    // The header comes first because libpng checks the palette against its colour type and bit
    // depth. The set calls have to come before png_write_info, which writes these chunks ahead of
    // the image data.
    png_set_IHDR(png, info, fixture.width, 1, fixture.bit_depth, fixture.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty()) png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.palette_alpha.empty())
        png_set_tRNS(png, info, fixture.palette_alpha.data(), static_cast<int>(fixture.palette_alpha.size()), nullptr);
    if (fixture.file_gamma) png_set_gAMA(png, info, *fixture.file_gamma);
    if (fixture.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

TEST(PngCodec, EveryDepthAndColourTypeGivesPlainEightBitSamples) {
    // Pairs with levels8 entry by entry: 8192 * 255 / 65535 is 31.9, so 32. The gAMA cases expect
    // the same numbers, so decoding must not correct for gamma; corrected from linear to a display
    // gamma of 2.2, the 32 would come out near 99.
    const std::vector<unsigned> levels16 = {0, 8192, 16384, 32768, 49152, 65535};
    const std::vector<unsigned> levels8 = {0, 32, 64, 128, 192, 255};
    const std::vector<png_color> palette = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}, {10, 20, 30}};
    struct Case {
        const char* name;
        PngFixture fixture;
        PixelKind kind;
        std::vector<unsigned> expected;
    };
    const int GREY = PNG_COLOR_TYPE_GRAY, PALETTE = PNG_COLOR_TYPE_PALETTE;
    // Low-depth grey is stretched to the full range: 2-bit 1 is 255 / 3 = 85 and 4-bit 7 is 7 * 17
    // = 119. In the transparent palette, index 1 takes alpha 0, while index 2 lies past the end of
    // the alpha list and takes 255.
    const std::vector<Case> cases = {
        {"grey 16", fixture(6, 16, GREY, levels16), PixelKind::Gray, levels8},
        {"grey 16 with a linear gAMA", with_gamma(fixture(6, 16, GREY, levels16), 1.0), PixelKind::Gray, levels8},
        {"grey 16 marked sRGB", marked_srgb(fixture(6, 16, GREY, levels16)), PixelKind::Gray, levels8},
        {"grey 8 with a linear gAMA", with_gamma(fixture(6, 8, GREY, levels8), 1.0), PixelKind::Gray, levels8},
        {"grey and alpha 16", fixture(2, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {8192, 65535, 49152, 16384}),
         PixelKind::GrayAlpha, {32, 255, 192, 64}},
        {"RGB 16", with_gamma(fixture(2, 16, PNG_COLOR_TYPE_RGB, levels16), 1.0), PixelKind::RGB, levels8},
        {"RGBA 16", fixture(1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {8192, 16384, 49152, 32768}), PixelKind::RGBA,
         {32, 64, 192, 128}},
        {"palette 8", with_palette(fixture(4, 8, PALETTE, {3, 2, 1, 0}), palette), PixelKind::RGB,
         {10, 20, 30, 0, 128, 255, 255, 0, 0, 0, 0, 0}},
        {"palette 4 with transparency", with_palette(fixture(3, 4, PALETTE, {1, 0, 2}), palette, {255, 0}),
         PixelKind::RGBA, {255, 0, 0, 0, 0, 0, 0, 255, 0, 128, 255, 255}},
        {"palette 1", with_palette(fixture(3, 1, PALETTE, {1, 0, 1}), {{1, 2, 3}, {200, 150, 100}}), PixelKind::RGB,
         {200, 150, 100, 1, 2, 3, 200, 150, 100}},
        {"grey 1", fixture(3, 1, GREY, {0, 1, 0}), PixelKind::Gray, {0, 255, 0}},
        {"grey 2", fixture(4, 2, GREY, {0, 1, 2, 3}), PixelKind::Gray, {0, 85, 170, 255}},
        {"grey 4", fixture(5, 4, GREY, {0, 1, 7, 8, 15}), PixelKind::Gray, {0, 17, 119, 136, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write_png(c.fixture);
        ASSERT_FALSE(file.empty());
        auto decoded = decode_png(file);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, c.fixture.width);
        EXPECT_EQ(decoded->height, 1u);
        EXPECT_EQ(decoded->kind, c.kind);
        ASSERT_EQ(decoded->pixels.size(), c.expected.size());
        // 16-bit samples scale to the nearest 8-bit level: 49152 lies between 191 and 192.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(decoded->pixels[i], c.expected[i], c.fixture.bit_depth == 16 ? 1 : 0) << "sample " << i;
    }
}
