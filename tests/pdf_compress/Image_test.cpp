/*
 * Tests the way between PDF image streams and pixels: which streams extract_raw_image takes, which
 * image of a page counts as the largest, and what the JPEG encoder and decoder accept. Most
 * extraction cases build a valid image with PdfFactory and then alter its dictionary or data, so
 * that the answer hangs on that change. The streams belong to the factory's document, which
 * therefore has to outlive them.
 */
#include "Image.h"

#include <gtest/gtest.h>

#include <functional>

#include "Filter.h"
#include "JPEG.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

QPDFObjectHandle name(const std::string& n) { return QPDFObjectHandle::newName(n); }

}  // namespace

TEST(ExtractRawImage, TakesOnlyPlainPixels) {
    PdfFactory f;
    const PixelImage rgb = photo_like(6, 4);
    struct Case {
        std::string what;
        // A function and not a finished stream, so each image is built only when its case runs.
        // The lambdas hold f and rgb by reference.
        std::function<QPDFObjectHandle()> make;
        bool extracted;
    };
    std::vector<Case> cases = {
        {"Flate RGB", [&] { return f.add_image(rgb); }, true},
        {"Flate grey", [&] { return f.add_image(to_gray(rgb)); }, true},
        {"one byte too many",
         [&] {
             auto s = f.add_image(rgb);
             std::string data(rgb.pixels.begin(), rgb.pixels.end());
             // The dictionary still describes 6 x 4 RGB pixels, 72 bytes, while the data now
             // inflates to 73.
             s.replaceStreamData(*deflate(data + "x", 6), name("/FlateDecode"), QPDFObjectHandle::newNull());
             return s;
         },
         false},
        {"ColorSpace by reference",
         [&] {
             auto s = f.add_image(rgb);
             // The colour space is the same name as before; only its place in a separate object
             // makes the image refused.
             s.getDict().replaceKey("/ColorSpace", f.pdf().makeIndirectObject(name("/DeviceRGB")));
             return s;
         },
         false},
        {"1 bit a component",
         [&] {
             auto s = f.add_image(rgb);
             s.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
             return s;
         },
         false},
        {"no BitsPerComponent",
         [&] {
             auto s = f.add_image(rgb);
             // A missing depth is accepted, while the case above shows that a stated depth of 1 is
             // not.
             s.getDict().removeKey("/BitsPerComponent");
             return s;
         },
         true},
        {"JPEG with ICC colour space",
         [&] {
             auto s = f.add_image(rgb, ImageEncoding::DCT);
             // The stream holds no real ICC profile, only the component count in /N, and the JPEG
             // is still expected to be taken.
             QPDFObjectHandle icc = QPDFObjectHandle::newStream(&f.pdf(), "profile");
             icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
             s.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                                       name("/ICCBased"), icc}));
             return s;
         },
         true},
        {"JPEG with a soft mask",
         [&] {
             auto s = f.add_image(rgb, ImageEncoding::DCT);
             // The mask is an image of its own, and the JPEG's pixels alone would lose the
             // transparency it describes.
             s.getDict().replaceKey("/SMask", f.add_image(to_gray(rgb)));
             return s;
         },
         false},
        {"Flate then DCT",
         [&] {
             auto s = f.add_image(rgb);
             // Only the filter entry changes and the data stays plain Flate, which is enough for a
             // case that expects a refusal.
             s.getDict().replaceKey("/Filter", QPDFObjectHandle::parse("[/FlateDecode /DCTDecode]"));
             return s;
         },
         false},
        {"DCT then Flate",
         [&] {
             auto s = f.add_image(rgb, ImageEncoding::DCT);
             s.getDict().replaceKey("/Filter", QPDFObjectHandle::parse("[/DCTDecode /FlateDecode]"));
             return s;
         },
         false},
        {"another filter",
         [&] {
             auto s = f.add_image(rgb);
             s.getDict().replaceKey("/Filter", name("/RunLengthDecode"));
             return s;
         },
         false},
        {"no filter", [&] { return f.add_image(rgb, ImageEncoding::Uncompressed); }, false},
        {"zero width",
         [&] {
             auto s = f.add_image(rgb);
             s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(0));
             return s;
         },
         false},
    };
    for (auto& c : cases) {
        // Starts empty for every case, so nothing can carry over from one extraction to the next.
        std::optional<MemoryHeadroom> room;
        auto image = extract_raw_image(c.make(), ImageUse::Png, room, nullptr);
        EXPECT_EQ(image.has_value(), c.extracted) << c.what;
        // Flate keeps pixels exactly, so they can be compared byte for byte. The text must match
        // the name in the table: renaming the case there would skip this check without a failure.
        if (image && c.what == "Flate RGB") {
            EXPECT_EQ(image->pixels, rgb.pixels);
            EXPECT_EQ(image->kind, PixelKind::RGB);
        }
    }
}

TEST(ExtractRawImage, RefusesAHugeClaimBeforeDecoding) {
    PdfFactory f;
    auto s = f.add_image(photo_like(4, 4));
    // With the height below, the claim is 200000 x 200000 x 3 bytes, 120 GB, while the real
    // picture has 48 bytes of pixels.
    s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(200000));
    s.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(200000));
    std::optional<MemoryHeadroom> room;
    EXPECT_FALSE(extract_raw_image(s, ImageUse::Png, room, nullptr));
}

TEST(LargestPageImage, LastOfEqualAreasWins) {
    QPDFObjGen a(1, 0), b(2, 0), c(3, 0);
    // The areas are 100, 200 and 200: b and c tie although their sides differ, and the later one
    // is expected.
    auto best = largest_page_image({{a, 10, 10}, {b, 10, 20}, {c, 20, 10}});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->id, c);
    EXPECT_EQ(largest_page_image({{a, 1, 1}})->id, a);
    EXPECT_FALSE(largest_page_image({}));
    // Areas that overflow saturate instead of wrapping round to small values.
    EXPECT_EQ(largest_page_image({{a, INT64_MAX, 2}, {b, 10, 10}})->id, a);
}

TEST(JpegCodec, QualityIsClampedAndGreyStaysOneComponent) {
    PixelImage image = photo_like(64, 48);
    // Equal bytes show that both calls used the same quality: 0 is raised to 1, and 250 below is
    // lowered to 100.
    EXPECT_EQ(*encode_jpeg(image, 0), *encode_jpeg(image, 1));
    EXPECT_EQ(*encode_jpeg(image, 250), *encode_jpeg(image, 100));
    auto gray = decode_jpeg(*encode_jpeg(to_gray(image), 80));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->kind, PixelKind::Gray);
    EXPECT_EQ(gray->width, 64u);
    // Data that is no JPEG gives an empty result, not an exception.
    EXPECT_FALSE(decode_jpeg("not a jpeg"));
    // A JPEG header stores the width in 16 bits, at most 65535, so 70000 pixels cannot be written
    // even in a single row.
    PixelImage wide{70000, 1, PixelKind::Gray, std::vector<std::uint8_t>(70000, 128)};
    EXPECT_FALSE(encode_jpeg(wide, 80));
}
