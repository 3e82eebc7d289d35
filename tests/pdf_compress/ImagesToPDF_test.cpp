// Images to PDF.
#include "ImagesToPDF.h"

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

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

// A photo whose data ends early, as a camera may write one, is the user's
// own file: it becomes a page of its full size, filled out as viewers show it.
TEST(ImagesToPdf, APhotoCutShortIsTakenAsViewersShowIt) {
    TestFolder dir;
    const std::string photo = *encode_jpeg(photo_like(300, 200), 90);
    write_text(dir / "cut.jpg", photo.substr(0, photo.size() / 2));
    ASSERT_TRUE(images_to_pdf({dir / "cut.jpg"}, dir / "out.pdf"));
    auto out = read_pdf(dir / "out.pdf");
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_EQ(page_image(out.pages[0]).getDict().getKey("/Width").getIntValue(), 300);
    EXPECT_EQ(page_image(out.pages[0]).getDict().getKey("/Height").getIntValue(), 200);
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

// An image's header is read before the image, from as little of its file as
// holds it: metadata of hundreds of kilobytes before it (a phone's EXIF and
// colour profile, a PNG's text) is read through.
TEST(ImagesToPdf, AHeaderBehindLargeMetadataIsFound) {
    TestFolder dir;
    const PixelImage photo = photo_like(120, 80);
    std::string jpeg = *encode_jpeg(photo, 95);
    for (int i = 0; i < 5; ++i) {
        const std::string body(60000, static_cast<char>('a' + i));
        const std::size_t length = body.size() + 2;
        jpeg.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
                           body);
    }
    write_text(dir / "exif.jpg", jpeg);
    std::string png = *encode_png(photo);
    const std::string text = "tEXtComment" + std::string(1, '\0') + std::string(300000, 'x');
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    auto big_endian = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    png.insert(33, big_endian(static_cast<std::uint32_t>(text.size() - 4)) + text + big_endian(crc));  // after IHDR
    write_text(dir / "text.png", png);
    auto result = images_to_pdf({dir / "exif.jpg", dir / "text.png"}, dir / "out.pdf");
    ASSERT_TRUE(result) << result.error();
    auto out = read_pdf(dir / "out.pdf");
    ASSERT_EQ(out.pages.size(), 2u);
    for (const auto& page : out.pages) EXPECT_EQ(page_image(page).getDict().getKey("/Width").getIntValue(), 120);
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

// An image that does not fit the budget on its own is refused by its name
// before it is decoded, whether its pixels, their colour copy or its JPEG
// would pass the budget: the budget itself is never passed, so the work ends
// with that refusal and not with the out-of-memory error. Nothing is written.
TEST(ImagesToPdf, AnImageTooLargeForTheMemoryIsRefusedByName) {
    TestFolder dir;
    write_png(dir / "small.png", photo_like(40, 30));
    const PixelImage gray = filled(3000, 3000, PixelKind::Gray, {90});
    write_png(dir / "gray.png", gray);  // 9 MB of pixels, 27 MB in colour
    write_jpeg(dir / "gray.jpg", gray);
    write_png(dir / "noise.png", noise(1100, 1000));  // 3.3 MB of pixels, a JPEG of over 2 MB
    struct Case {
        const char* name;
        std::uint64_t budget;
    } cases[] = {{"gray.png", 24 * MiB}, {"gray.jpg", 24 * MiB}, {"noise.png", 6 * MiB}};
    for (const auto& c : cases) {
        MemoryBudgetScope scope(c.budget, 0);  // the floor alone, however small the files
        // As the programs run it: a budget passed would replace the answer.
        auto result =
            within_memory_budget([&] { return images_to_pdf({dir / "small.png", dir / c.name}, dir / "out.pdf"); });
        ASSERT_FALSE(result) << c.name;
        EXPECT_FALSE(scope.exceeded()) << c.name;
        EXPECT_EQ(result.error(), "image_error|" + (dir / c.name).string() + ": image too large for the memory left");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << c.name;
    }
}

// What an image is given covers all its work. From a budget under which the
// image comes out down to the first under which it is refused, the budget is
// never passed: an image given less than its work takes would begin under
// some budget between the two and pass it there.
TEST(ImagesToPdf, WhatAnImageIsGivenCoversItsWork) {
    TestFolder dir;
    const PixelImage photo = photo_like(600, 450);
    write_png(dir / "colour.png", photo);
    write_png(dir / "clear.png", filled(600, 450, PixelKind::RGBA, {200, 20, 20, 0}));
    write_png(dir / "gray.png", gray_photo_like(600, 450, true));
    write_png(dir / "noise.png", noise(1200, 900));  // the largest JPEG, growing past 2 MB
    write_text(dir / "progressive.jpg", progressive_jpeg(photo));  // a decoder that keeps every coefficient
    write_jpeg(dir / "gray.jpg", gray_photo_like(600, 450, true));
    // A large image with transparency: its pixels and their colour copy
    // together take more than any other step.
    write_png(dir / "large-clear.png", filled(3000, 2000, PixelKind::RGBA, {20, 200, 20, 128}));
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"colour.png", 12 * MiB},     {"clear.png", 12 * MiB},       {"gray.png", 12 * MiB},
        {"noise.png", 12 * MiB},      {"progressive.jpg", 12 * MiB}, {"gray.jpg", 12 * MiB},
        {"large-clear.png", 48 * MiB},
    };
    for (const auto& [name, start] : cases) {
        const std::string refusal = "image_error|" + (dir / name).string() + ": image too large for the memory left";
        // Half a MiB at a time until the image is refused, then a 32nd of a
        // MiB at a time over the last half, just where an image given too
        // little would pass the budget.
        bool made = false, refused = false;
        std::uint64_t step = MiB / 2;
        for (std::uint64_t floor = start; floor > step && !refused; floor -= step) {
            MemoryBudgetScope scope(floor, 0);
            auto result = within_memory_budget([&] { return images_to_pdf({dir / name}, dir / "out.pdf"); });
            const std::string where = std::string(name) + ", " + std::to_string(floor >> 10) + " KiB";
            ASSERT_FALSE(scope.exceeded()) << where << ": " << (result ? "over the budget" : result.error());
            if (result) {
                made = true;
            } else if (result.error() != refusal) {
                FAIL() << where << ": " << result.error();
            } else if (step == MiB / 2) {
                floor += step, step = MiB / 32;
            } else {
                refused = true;
            }
        }
        EXPECT_TRUE(made) << name;
        EXPECT_TRUE(refused) << name;
    }
}
