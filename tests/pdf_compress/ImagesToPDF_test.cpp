// Images to PDF.
#include "ImagesToPDF.h"

#include <gtest/gtest.h>

#include <random>

#include "Document.h"
#include "ExternalCheck.h"
#include "JPEG.h"
#include "MemoryBudget.h"
#include "Object.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

PixelImage filled(std::uint32_t w, std::uint32_t h, PixelKind kind, std::vector<std::uint8_t> pixel) {
    PixelImage image{w, h, kind, {}};
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

// Colour noise in bands of eight rows, each band the same: its JPEG takes
// nearly as much as its pixels, its PNG little (each row is found again eight
// rows back).
PixelImage noise(std::uint32_t w, std::uint32_t h) {
    PixelImage image{w, h, PixelKind::RGB, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    std::mt19937 random(5);
    const std::size_t band = static_cast<std::size_t>(w) * 3 * 8;
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = i < band ? static_cast<std::uint8_t>(random()) : image.pixels[i - band];
    return image;
}

void write_png(const std::filesystem::path& path, const PixelImage& image) { write_text(path, *encode_png(image)); }
void write_jpeg(const std::filesystem::path& path, const PixelImage& image) {
    write_text(path, *encode_jpeg(image, 95));
}

struct Written {
    std::shared_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;
};

Written read_pdf(const std::filesystem::path& path) {
    auto pdf = new_pdf();
    pdf->processFile(path.c_str());
    return {pdf, pdf->getAllPages()};
}

QPDFObjectHandle page_image(QPDFObjectHandle page) {
    return page.getKey("/Resources").getKey("/XObject").getKey("/Image");
}

std::string stream_text(QPDFObjectHandle stream) {
    auto data = stream.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

}  // namespace

TEST(ImagesToPdf, OnePagePerImageAtHalfAPointAPixel) {
    struct Case {
        std::uint32_t w, h;
        std::string media_box, cm;
    };
    std::vector<Case> cases = {
        {300, 200, "[ 0 0 150 100 ]", "q\n150 0 0 100 0 0 cm\n/Image Do\nQ\n"},
        {3, 1, "[ 0 0 1.5 1 ]", "q\n1.5 0 0 1 0 0 cm\n/Image Do\nQ\n"},
        {1, 1, "[ 0 0 1 1 ]", "q\n1 0 0 1 0 0 cm\n/Image Do\nQ\n"},
    };
    for (const auto& c : cases) {
        TestFolder dir;
        write_png(dir / "a.png", photo_like(c.w, c.h));
        ASSERT_TRUE(images_to_pdf({dir / "a.png"}, dir / "out.pdf"));
        EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
        EXPECT_EQ(read_bytes(dir / "out.pdf").substr(0, 8), "%PDF-1.5");
        auto out = read_pdf(dir / "out.pdf");
        ASSERT_EQ(out.pages.size(), 1u);
        EXPECT_EQ(out.pages[0].getKey("/MediaBox").unparse(), c.media_box);
        EXPECT_EQ(stream_text(out.pages[0].getKey("/Contents")), c.cm);
        QPDFObjectHandle image = page_image(out.pages[0]);
        EXPECT_EQ(image.getDict().getKey("/Filter").getName(), "/DCTDecode");
        EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
        EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), c.w);
        EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), c.h);
        EXPECT_FALSE(out.pdf->getTrailer().hasKey("/Info"));
    }
}

TEST(ImagesToPdf, PagesFollowTheListAndNeverShareImages) {
    TestFolder dir;
    write_png(dir / "b.png", photo_like(40, 20));
    write_jpeg(dir / "a.JPG", photo_like(10, 30));
    ASSERT_TRUE(images_to_pdf({dir / "b.png", dir / "a.JPG", dir / "b.png"}, dir / "out.pdf"));
    auto out = read_pdf(dir / "out.pdf");
    ASSERT_EQ(out.pages.size(), 3u);
    EXPECT_EQ(page_image(out.pages[0]).getDict().getKey("/Width").getIntValue(), 40);
    EXPECT_EQ(page_image(out.pages[1]).getDict().getKey("/Width").getIntValue(), 10);
    EXPECT_EQ(page_image(out.pages[2]).getDict().getKey("/Width").getIntValue(), 40);
    EXPECT_NE(page_image(out.pages[0]).getObjGen(), page_image(out.pages[2]).getObjGen());
}

// Grey becomes colour with equal channels; the colour under a transparent
// pixel is what shows.
TEST(ImagesToPdf, StoresColourJpegAtQuality92) {
    TestFolder dir;
    write_png(dir / "gray.png", filled(16, 16, PixelKind::Gray, {90}));
    write_png(dir / "clear.png", filled(16, 16, PixelKind::RGBA, {200, 20, 20, 0}));
    ASSERT_TRUE(images_to_pdf({dir / "gray.png", dir / "clear.png"}, dir / "out.pdf"));
    auto out = read_pdf(dir / "out.pdf");
    auto gray = decode_jpeg(raw_stream_data(page_image(out.pages[0])));
    auto clear = decode_jpeg(raw_stream_data(page_image(out.pages[1])));
    ASSERT_TRUE(gray && clear);
    EXPECT_EQ(gray->kind, PixelKind::RGB);
    for (std::size_t i = 0; i < gray->pixels.size(); i += 3) {
        EXPECT_NEAR(gray->pixels[i], 90, 2);
        EXPECT_EQ(gray->pixels[i], gray->pixels[i + 1]);
        EXPECT_EQ(gray->pixels[i + 1], gray->pixels[i + 2]);
    }
    EXPECT_NEAR(clear->pixels[0], 200, 3);
    EXPECT_NEAR(clear->pixels[1], 20, 3);
    // The same pixels encoded at quality 92 give the same bytes.
    EXPECT_EQ(raw_stream_data(page_image(out.pages[0])),
              *encode_jpeg(to_rgb(filled(16, 16, PixelKind::Gray, {90})), 92));

    RenderedPage rendered = render_page(dir / "out.pdf", 2, 72);
    ASSERT_EQ(rendered.image.width, 8u);  // 16 pixels at 144 per inch
    EXPECT_EQ(rendered.count(0, 0, 8, 8, [](int r, int g, int b) { return r > 180 && g < 50 && b < 50; }), 64u);
}

TEST(ImagesToPdf, RefusesWhatItCannotRead) {
    TestFolder dir;
    write_jpeg(dir / "photo.jpg", photo_like(8, 8));
    write_text(dir / "jpeg-named.png", read_bytes(dir / "photo.jpg"));
    write_text(dir / "anim.gif", "GIF89a");
    write_text(dir / "noext", read_bytes(dir / "photo.jpg"));
    write_text(dir / "broken.jpeg", "not a jpeg");
    struct Case {
        std::vector<std::filesystem::path> images;
        std::string starts;
    };
    const std::string folder = dir.path().string() + "/";
    std::vector<Case> cases = {
        {{}, "Select at least one image"},
        {{dir / "photo.jpg", dir / "jpeg-named.png"}, "image_error|" + folder + "jpeg-named.png: "},
        {{dir / "anim.gif"}, "image_error|" + folder + "anim.gif: "},
        {{dir / "noext"}, "image_error|" + folder + "noext: "},
        {{dir / "photo.jpg", dir / "photo.jpg", dir / "broken.jpeg"}, "image_error|" + folder + "broken.jpeg: "},
        {{dir / "missing.png"}, "image_error|" + folder + "missing.png: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto result = images_to_pdf(c.images, dir / "out.pdf");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().rfind(c.starts, 0), 0u) << result.error();
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf.part"));
    }
}

// Too wide for a JPEG: the encoder's own text, without the image code.
TEST(ImagesToPdf, TooWideForJpeg) {
    TestFolder dir;
    write_png(dir / "wide.png", filled(65536, 1, PixelKind::Gray, {0}));
    auto result = images_to_pdf({dir / "wide.png"}, dir / "out.pdf");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().find('|'), std::string::npos) << result.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

constexpr std::uint64_t MiB = 1u << 20;

// Each page's picture waits on disk until the document is written, so the
// work's memory follows the largest image and not the sum of them: twenty
// JPEGs of over a megabyte each come out of a budget of 16 MiB.
TEST(ImagesToPdf, MemoryFollowsTheLargestImage) {
    TestFolder dir;
    write_png(dir / "noise.png", noise(900, 700));
    const std::vector<std::filesystem::path> images(20, dir / "noise.png");
    {
        MemoryBudgetScope scope(16 * MiB, 0);  // the floor alone, however large the files
        auto result = images_to_pdf(images, dir / "out.pdf");
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(scope.exceeded());
    }
    {
        // What the images hold adds to the budget, each file once.
        MemoryBudgetScope scope(16 * MiB, 2);
        ASSERT_TRUE(images_to_pdf(images, dir / "again.pdf"));
        EXPECT_EQ(scope.limit(), 16 * MiB + 2 * std::filesystem::file_size(dir / "noise.png"));
    }
    EXPECT_GT(std::filesystem::file_size(dir / "out.pdf"), 20 * MiB);
    auto out = read_pdf(dir / "out.pdf");
    ASSERT_EQ(out.pages.size(), 20u);
    EXPECT_EQ(raw_stream_data(page_image(out.pages[19])), *encode_jpeg(noise(900, 700), 92));
}

// An image that does not fit the budget on its own is refused by its name,
// whether its pixels, their colour copy or its JPEG would pass it; nothing is
// written.
TEST(ImagesToPdf, AnImageTooLargeForTheMemoryIsRefusedByName) {
    TestFolder dir;
    write_png(dir / "small.png", photo_like(40, 30));
    const PixelImage gray = filled(3000, 3000, PixelKind::Gray, {90});
    write_png(dir / "gray.png", gray);  // 9 MB of pixels, 27 MB in colour
    write_jpeg(dir / "gray.jpg", gray);  // decoded beside the decoder's 16 MiB
    write_png(dir / "noise.png", noise(1100, 1000));  // 3.3 MB of pixels, a JPEG of over 2 MB
    struct Case {
        const char* name;
        std::uint64_t budget;
    } cases[] = {{"gray.png", 24 * MiB}, {"gray.jpg", 24 * MiB}, {"noise.png", 6 * MiB}};
    for (const auto& c : cases) {
        MemoryBudgetScope scope(c.budget, 0);  // the floor alone, however small the files
        auto result = images_to_pdf({dir / "small.png", dir / c.name}, dir / "out.pdf");
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(scope.exceeded()) << c.name;
        EXPECT_EQ(result.error().rfind("image_error|" + (dir / c.name).string() + ": ", 0), 0u) << result.error();
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << c.name;
    }
}
