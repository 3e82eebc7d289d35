// The samples that decoding one document's images produces are bounded: an
// image past what is left, or a JPEG whose data ends before its image does,
// is left as it is by every reader, and the document goes on.
#include "DecodeBudget.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Compression.h"
#include "JPEG.h"
#include "PagePreview.h"
#include "PdfFactory.h"
#include "ScannedImageExport.h"
#include "TargetSize.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// A smaller rule than the measured one while it lives.
class BudgetRule {
  public:
    explicit BudgetRule(DecodeBudgetRule rule) : before_(set_decode_budget_rule(rule)) {}
    ~BudgetRule() { set_decode_budget_rule(before_); }

  private:
    DecodeBudgetRule before_;
};

std::uint64_t samples_of(const PixelImage& image) { return image.pixels.size(); }

}  // namespace

// The decoder takes an image's samples from the budget as its decoding
// begins, exactly as many as it makes, and begins none that do not fit.
TEST(DecodeBudget, TheDecoderTakesTheSamplesItMakes) {
    const PixelImage photo = photo_like(300, 200);
    const std::string jpeg = *encode_jpeg(photo, 80);
    DecodeBudget short_of_one{samples_of(photo) - 1};
    auto refused = decode_jpeg(jpeg, {.budget = &short_of_one});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "JPEG image past what this document's images may decode");
    EXPECT_EQ(short_of_one.samples, samples_of(photo) - 1);

    DecodeBudget one_and_a_half{samples_of(photo) * 3 / 2};
    auto decoded = decode_jpeg(jpeg, {.budget = &one_and_a_half});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(one_and_a_half.samples, samples_of(photo) / 2);
    EXPECT_FALSE(decode_jpeg(jpeg, {.budget = &one_and_a_half}));
}

// The first page's image is past the document's decode budget, or a JPEG cut
// short: compression and target size keep it as it is, previews show its page
// without it, scan export skips its page. The second page's image, which
// fits, comes out as it does without a budget.
TEST(DecodeBudget, AnImageLeftUndecodedIsKeptAsItIsByEveryReader) {
    const PixelImage large = photo_like(600, 600), small = photo_like(300, 200);
    const std::string whole = *encode_jpeg(large, 90);
    struct Case {
        const char* name;
        std::function<QPDFObjectHandle(PdfFactory&)> image;
        std::optional<DecodeBudgetRule> rule;
    } cases[] = {
        {"JPEG past the budget", [&](PdfFactory& f) { return f.add_jpeg(whole, 600, 600, false); },
         DecodeBudgetRule{samples_of(large) - 1, 0}},
        {"Flate past the budget", [&](PdfFactory& f) { return f.add_image(large); },
         DecodeBudgetRule{samples_of(large) - 1, 0}},
        {"JPEG cut short",
         [&](PdfFactory& f) { return f.add_jpeg(whole.substr(0, whole.size() / 2), 600, 600, false); }, std::nullopt},
    };
    const auto balanced = profile_settings("balanced");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        PdfFactory f;
        f.add_image_page(c.image(f), 200, 200);
        f.add_image_page(f.add_image(small), 150, 100);
        f.save(dir / "in.pdf");
        const auto stored = page_image_bytes(dir / "in.pdf");
        ASSERT_TRUE(compress_document(dir / "in.pdf", dir / "free.pdf", balanced, nullptr, std::nullopt, false));
        const auto free_previews = page_previews(dir / "in.pdf", std::nullopt, 2);
        ASSERT_TRUE(free_previews);

        std::optional<BudgetRule> rule;
        if (c.rule) rule.emplace(*c.rule);
        auto stats = compress_document(dir / "in.pdf", dir / "out.pdf", balanced, nullptr, std::nullopt, false);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(stats->images_seen, 2u);
        EXPECT_EQ(stats->images_recompressed, 1u);
        EXPECT_EQ(page_image_bytes(dir / "out.pdf")[0], stored[0]);
        EXPECT_EQ(page_image_bytes(dir / "out.pdf")[1], page_image_bytes(dir / "free.pdf")[1]);

        ASSERT_TRUE(compress_to_target(dir / "in.pdf", dir / "target.pdf", 1, std::nullopt, false));
        EXPECT_EQ(page_image_bytes(dir / "target.pdf")[0], stored[0]);

        auto previews = page_previews(dir / "in.pdf", std::nullopt, 2);
        ASSERT_TRUE(previews) << previews.error();
        EXPECT_FALSE((*previews)[0].image_data_url);
        EXPECT_EQ((*previews)[1].image_data_url, (*free_previews)[1].image_data_url);

        auto pages = export_scanned_images(dir / "in.pdf", dir / "pages", std::nullopt);
        ASSERT_TRUE(pages) << pages.error();
        EXPECT_EQ(*pages, std::vector<fs::path>{dir / "pages" / "in-page-2.png"});
    }
}
