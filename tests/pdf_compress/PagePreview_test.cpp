/*
 * Builds small PDFs in a TestFolder, runs page_previews on them and checks page numbers, sizes,
 * thumbnails and error texts. A thumbnail comes back as a PNG data URL, so thumbnail_of cuts off
 * the prefix, passes the rest through from_base64 and decode_png, and the tests compare the
 * decoded image. PdfFactory supplies pages with images; handmade_pdf is used where the exact text
 * of an object matters. The sharing test reads the running counter image_extractions before and
 * after the call and relies on the difference alone.
 */
#include "PagePreview.h"

#include <gtest/gtest.h>

#include "Image.h"
#include "PNG.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// RFC 4648 Base64, standard alphabet with padding; throws on anything else.
std::string from_base64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) throw std::runtime_error("length");
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            std::size_t value = alphabet.find(c);
            // Padding counts only in the last two places of the final group. Once it has begun,
            // the branch below refuses further data, so "AB=C" throws.
            if (c == '=' && i + 4 == text.size() && j >= 2) ++padding, value = 0;
            else if (value == std::string::npos || padding) throw std::runtime_error("character");
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Four characters make 24 bits, and each padding character drops one byte from the end.
        // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000 with padding 2, so one byte comes out, 0x4D
        // or "M".
        for (int k = 0; k < 3 - padding; ++k) out += static_cast<char>(group >> (16 - 8 * k) & 0xff);
    }
    return out;
}

PixelImage thumbnail_of(const PagePreview& preview) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(preview.image_data_url.has_value());
    // With start position 0, rfind can match only at the very front, so this is a starts-with
    // test.
    EXPECT_EQ(preview.image_data_url->rfind(prefix, 0), 0u);
    return *decode_png(from_base64(preview.image_data_url->substr(prefix.size())));
}

std::vector<std::uint32_t> numbers_of(const std::vector<PagePreview>& previews) {
    std::vector<std::uint32_t> numbers;
    for (auto& p : previews) numbers.push_back(p.page);
    return numbers;
}

}  // namespace

// A limit of 0 still yields the first page, and a limit above the page count yields what there is.
// The long file has 205 pages so that the cap of 200, and not the end of the file, stops the run
// with limit 1000.
TEST(PagePreviews, TakeAtMostTheLimitAndNeverMoreThan200) {
    TestFolder dir;
    write_labelled_pdf(dir / "three.pdf", 3);
    PdfFactory many;
    for (int i = 0; i < 205; ++i) many.add_page("q Q");
    many.save(dir / "many.pdf");
    EXPECT_EQ(numbers_of(*page_previews(dir / "three.pdf", std::nullopt, 0)), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(numbers_of(*page_previews(dir / "three.pdf", std::nullopt, 80)), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(page_previews(dir / "many.pdf", std::nullopt, 1000)->size(), 200u);
    EXPECT_EQ(page_previews(dir / "many.pdf", std::nullopt, 8)->size(), 8u);
}

TEST(PagePreviews, SizeComesFromThePagesMediaBoxOwnOrInherited) {
    TestFolder dir;
    // Sizes are cut, not rounded: 841.9 gives 841, and 100.9 - (-10) = 110.9 gives 110. An entry
    // that is not a number is skipped, and unless exactly four numbers remain the size falls back
    // to 595 x 842. A box given by reference falls back too, although object 3 holds a usable one.
    const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> cases = {
        {"/MediaBox [0 0 612 792]", {612, 792}},
        {"/MediaBox [612 792 0 0]", {612, 792}},
        {"/MediaBox [0 0 595.3 841.9]", {595, 841}},
        {"/MediaBox [-10 -10 100.9 100]", {110, 110}},
        {"/MediaBox [0 0 /Odd 300 400]", {300, 400}},
        {"/MediaBox [0 0 300]", {595, 842}},
        {"/MediaBox [0 0 300 400 500]", {595, 842}},
        {"/MediaBox 3 0 R", {595, 842}},           // indirect
        {"", {300, 400}},                          // inherited from the page-tree node
    };
    // Entry i is object i + 1. The second slot stays empty until the loop has gathered the kids,
    // and the pages start at object 4, which is why a kid's number is size() + 1 before its push.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "[0 0 300 400]"};
    std::string kids;
    for (auto& [box, size] : cases) {
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R " + box + " >>");
    }
    objects[1] = "<< /Type /Pages /MediaBox [0 0 300 400] /Count " + std::to_string(cases.size()) + " /Kids [" + kids +
                 "] >>";
    write_text(dir / "sizes.pdf", handmade_pdf(objects));
    auto previews = page_previews(dir / "sizes.pdf", std::nullopt, 80);
    ASSERT_TRUE(previews) << previews.error();
    ASSERT_EQ(previews->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ((*previews)[i].width, cases[i].second.first);
        EXPECT_EQ((*previews)[i].height, cases[i].second.second);
        EXPECT_FALSE((*previews)[i].image_data_url);
    }
}

TEST(PagePreviews, ThumbnailOfTheLargestImageFitsTheBox) {
    TestFolder dir;
    PdfFactory factory;
    // The box is 220 x 280 and the smaller scale wins: 2200 x 1000 shrinks by 0.1 to 220 x 100,
    // 1000 x 4000 by 0.07 to 70 x 280. Small images are enlarged, so 100 x 100 becomes 220 x 220.
    struct Case {
        PixelImage image;
        ImageEncoding encoding;
        std::uint32_t width, height;
    } cases[] = {
        {photo_like(2200, 1000), ImageEncoding::DCT, 220, 100},
        {gray_photo_like(1000, 4000, true), ImageEncoding::DCT, 70, 280},
        {photo_like(100, 100), ImageEncoding::Flate, 220, 220},
    };
    for (auto& c : cases) factory.add_image_page(factory.add_image(c.image, c.encoding), 200, 200);
    factory.save(dir / "images.pdf");
    auto previews = page_previews(dir / "images.pdf", std::nullopt, 80);
    ASSERT_TRUE(previews);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PixelImage thumb = thumbnail_of((*previews)[i]);
        EXPECT_EQ(thumb.width, cases[i].width);
        EXPECT_EQ(thumb.height, cases[i].height);
        EXPECT_EQ(thumb.kind, cases[i].image.kind);
        EXPECT_EQ((*previews)[i].width, 612u);
    }
}

TEST(PagePreviews, OnlyTheLargestImageIsTried) {
    TestFolder dir;
    PdfFactory factory;
    QPDFObjectHandle small = factory.add_image(photo_like(50, 50));
    QPDFObjectHandle masked = factory.add_image(photo_like(300, 300));
    // The soft mask makes the largest image give no thumbnail. Page 1 must then stay without one
    // and not fall back to the small image, which page 2 shows to be usable by itself.
    masked.getDict().replaceKey("/SMask", factory.add_image(gray_photo_like(300, 300, true)));
    factory.add_page("q Q", {{"A", small}, {"B", masked}});
    factory.add_page("q Q", {{"A", small}});
    factory.save(dir / "masked.pdf");
    auto previews = page_previews(dir / "masked.pdf", std::nullopt, 80);
    ASSERT_TRUE(previews);
    EXPECT_FALSE((*previews)[0].image_data_url);
    EXPECT_EQ(thumbnail_of((*previews)[1]).width, 220u);
}

TEST(PagePreviews, EncryptedNeedsItsPassword) {
    TestFolder dir;
    write_photo_pdf(dir / "locked.pdf", 300, 200, PdfEncryption{"user", "owner"});
    EXPECT_EQ(page_previews(dir / "locked.pdf", std::nullopt, 80).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(page_previews(dir / "locked.pdf", "nope", 80).error(), "wrong_password|Incorrect PDF password");
    auto previews = page_previews(dir / "locked.pdf", "user", 80);
    ASSERT_TRUE(previews);
    // 200 * 220 / 300 is 146.7, so thumbnail sides are rounded, unlike page sizes.
    EXPECT_EQ(thumbnail_of((*previews)[0]).height, 147u);
}

// Pages that share their largest image share its thumbnail, taken once; an
// image that gives none is tried once too.
TEST(PagePreviews, AnImageDrawnOnManyPagesIsTakenOnce) {
    TestFolder dir;
    PdfFactory factory;
    QPDFObjectHandle shared = factory.add_image(photo_like(300, 200));
    QPDFObjectHandle other = factory.add_image(gray_photo_like(100, 100, true), ImageEncoding::DCT);
    QPDFObjectHandle masked = factory.add_image(photo_like(300, 300));
    masked.getDict().replaceKey("/SMask", factory.add_image(gray_photo_like(300, 300, true)));
    for (auto image : {shared, other, shared, masked, masked, shared}) factory.add_image_page(image, 200, 200);
    factory.save(dir / "shared.pdf");

    const std::uint64_t before = image_extractions();
    auto previews = page_previews(dir / "shared.pdf", std::nullopt, 80);
    ASSERT_TRUE(previews);
    // Six pages draw three different images. The masked one adds 1 to the count although it yields
    // nothing and stands on two pages.
    EXPECT_EQ(image_extractions() - before, 3u);
    ASSERT_EQ(previews->size(), 6u);
    EXPECT_EQ(thumbnail_of((*previews)[0]).width, 220u);
    EXPECT_EQ((*previews)[2].image_data_url, (*previews)[0].image_data_url);
    EXPECT_EQ((*previews)[5].image_data_url, (*previews)[0].image_data_url);
    EXPECT_EQ(thumbnail_of((*previews)[1]).width, 220u);
    EXPECT_NE((*previews)[1].image_data_url, (*previews)[0].image_data_url);
    EXPECT_FALSE((*previews)[3].image_data_url);
    EXPECT_FALSE((*previews)[4].image_data_url);
}
