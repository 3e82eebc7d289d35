#include "JPEG.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "MemoryBudget.h"
#include "PdfFactory.h"

extern "C" {
#include <jpeglib.h>
}

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The image encoded by the library into its own buffer: as the engine's
// encoder sets it up (every component sampled 1x1), or progressive with the
// library's defaults, whose decoder keeps every coefficient until the last
// scan.
std::string library_jpeg(const PixelImage& image, int quality, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    else
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t{c.next_scanline} * image.width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

}  // namespace

// The decoder's own buffers count against the work's budget: a JPEG that
// needs more than is left is declined (the image stays as it is), and the
// work goes on, its budget kept.
TEST(JPEG, ADecoderThatWouldPassTheBudgetDeclines) {
    const PixelImage photo = photo_like(3000, 3000);
    const std::string progressive = library_jpeg(photo, 75, true);
    const std::string sequential = *encode_jpeg(photo, 80);
    {
        MemoryBudgetScope scope(64u << 20);
        auto declined = decode_jpeg(progressive);
        ASSERT_FALSE(declined);
        EXPECT_EQ(declined.error(), "JPEG image too large for the memory left");
        auto decoded = decode_jpeg(sequential);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 3000u);
        EXPECT_FALSE(scope.exceeded());
    }
    auto unbounded = decode_jpeg(progressive);
    ASSERT_TRUE(unbounded) << unbounded.error();
    EXPECT_EQ(unbounded->height, 3000u);
}

// The encoder writes into memory the budget counts, growing it as the output
// grows: the bytes are the library's own, however large, and an output that
// would pass the budget ends the encoding as any refused allocation does.
TEST(JPEG, TheEncodersOutputIsCountedAndExact) {
    for (auto [width, height] : {std::pair{40u, 30u}, {900u, 700u}}) {
        const PixelImage photo = photo_like(width, height);
        auto encoded = encode_jpeg(photo, 92);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(*encoded, library_jpeg(photo, 92, false)) << width;
    }
    const PixelImage photo = photo_like(2000, 2000);
    MemoryBudgetScope scope(4u << 20);
    EXPECT_THROW(encode_jpeg(photo, 100), std::bad_alloc);
    EXPECT_TRUE(scope.exceeded());
}
