#include "Organize.h"

#include <gtest/gtest.h>

#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

QPDFObjectHandle output_page(QPDF& pdf, const std::filesystem::path& path, std::size_t index) {
    load_pdf(pdf, path);
    return pdf.getAllPages().at(index);
}

}  // namespace

TEST(PageIdsForNumbers, KeepsOrderAndRepeatsAndSkipsUnknownNumbers) {
    PageMap pages{{1, QPDFObjGen(10, 0)}, {2, QPDFObjGen(4, 0)}, {3, QPDFObjGen(7, 0)}};
    auto ids = page_ids_for_numbers({3, 9, 1, 3, 0}, pages);
    EXPECT_EQ(ids, (std::vector<QPDFObjGen>{QPDFObjGen(7, 0), QPDFObjGen(10, 0), QPDFObjGen(7, 0)}));
}

TEST(OrganizePages, WritesTheListedPagesInListOrder) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 3);
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {3, 1}, {}, std::nullopt));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P3", "P1"}));
    QPDF pdf;
    auto page = output_page(pdf, dir / "out.pdf", 0);
    EXPECT_EQ(page.getKey("/Parent").getKey("/Count").getIntValue(), 2);
    // The dropped page is not written.
    EXPECT_EQ(read_bytes(dir / "out.pdf").find("(P2)"), std::string::npos);
}

TEST(OrganizePages, RefusesBadSelections) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 5);
    struct Case {
        std::vector<std::uint32_t> pages;
        const char* error;
    } cases[] = {
        {{}, "Invalid page selection"},
        {{0}, "Invalid page selection"},
        {{6}, "Invalid page selection"},
        {{2, 5, 2}, "Duplicate pages are not supported"},
    };
    for (auto& c : cases) {
        auto result = organize_pages(dir / "in.pdf", dir / "out.pdf", c.pages, {}, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf.part"));
}

TEST(OrganizePages, PasswordsComeFirstAndTheOutputIsUnencrypted) {
    TestFolder dir;
    write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"user", "owner"});
    EXPECT_EQ(organize_pages(dir / "locked.pdf", dir / "out.pdf", {}, {}, "wrong").error(),
              "wrong_password|Incorrect PDF password");
    EXPECT_EQ(organize_pages(dir / "locked.pdf", dir / "out.pdf", {1}, {}, std::nullopt).error(),
              "encrypted_pdf|Password required");
    ASSERT_TRUE(organize_pages(dir / "locked.pdf", dir / "out.pdf", {2, 1}, {}, "user"));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_FALSE(is_encrypted(dir / "out.pdf"));
}

TEST(OrganizePages, RotationsAreAbsoluteAndNormalised) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 5);
    struct Case {
        RotationMap rotations;
        long long page1;
    } cases[] = {
        {{{1, -90}}, 270}, {{{1, 450}}, 90}, {{{1, 360}}, 0}, {{{1, 45}}, 45}, {{{9, 90}}, -1}, {{{2, 90}}, -1},
    };
    for (auto& c : cases) {
        std::filesystem::remove(dir / "out.pdf");
        ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {1, 3}, c.rotations, std::nullopt));
        QPDF pdf;
        auto page = output_page(pdf, dir / "out.pdf", 0);
        auto rotate = page.getKey("/Rotate");
        EXPECT_EQ(rotate.isInteger() ? rotate.getIntValue() : -1, c.page1);
    }

    // An earlier rotation is replaced, not added to.
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "turned.pdf", {1}, {{1, 90}}, std::nullopt));
    ASSERT_TRUE(organize_pages(dir / "turned.pdf", dir / "again.pdf", {1}, {{1, 180}}, std::nullopt));
    QPDF pdf;
    EXPECT_EQ(output_page(pdf, dir / "again.pdf", 0).getKey("/Rotate").getIntValue(), 180);
}

// Pages keep what they inherited from intermediate page-tree nodes, which the
// flat output drops: fonts, page size and rotation.
TEST(OrganizePages, PagesUnderIntermediateNodesKeepTheirInheritedAttributes) {
    TestFolder dir;
    write_shaped_pdf(dir / "in.pdf");
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {4, 1, 3}, {}, std::nullopt));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P4", "P1", "P3"}));
    QPDF pdf;
    load_pdf(pdf, dir / "out.pdf");
    auto root = pdf.getRoot().getKey("/Pages");
    auto pages = pdf.getAllPages();
    for (auto& page : pages) {
        EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
        EXPECT_TRUE(inherited(page, "/Resources").getKey("/Font").hasKey("/F1"));
    }
    EXPECT_EQ(inherited(pages[0], "/MediaBox").unparse(), "[ 0 0 200 250 ]");
    EXPECT_EQ(inherited(pages[1], "/MediaBox").unparse(), "[ 0 0 300 400 ]");
    EXPECT_EQ(inherited(pages[1], "/Rotate").getIntValue(), 90);
    EXPECT_TRUE(inherited(pages[0], "/Rotate").isNull() || inherited(pages[0], "/Rotate").getIntValue() == 0);
    expect_sound_pdf(dir / "out.pdf");
}

TEST(OrganizePages, ReportsABrokenCatalogInTheObjectModelsWords) {
    TestFolder dir;
    write_text(dir / "in.pdf", handmade_pdf({"<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>",
                                             "<< >>", "<< /Type /Page /MediaBox [0 0 200 200] >>"}));
    EXPECT_EQ(organize_pages(dir / "in.pdf", dir / "out.pdf", {1}, {}, std::nullopt).error(),
              "object has wrong type; expected type Reference but found type Dictionary");
}
