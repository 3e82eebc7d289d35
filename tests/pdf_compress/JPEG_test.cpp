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

// A progressive JPEG: its decoder keeps every coefficient until the last scan.
std::string progressive_jpeg(const PixelImage& image) {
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
    jpeg_simple_progression(&c);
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
    const std::string progressive = progressive_jpeg(photo);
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
