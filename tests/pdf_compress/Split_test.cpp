#include "Split.h"

#include <gtest/gtest.h>

#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

using Labels = std::vector<std::string>;

TEST(SplitDocument, WritesOnePartPerRangeInRangeOrder) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 3);
    auto parts = split_document(dir / "report.pdf", dir / "parts", {{1, 2}, {3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    ASSERT_EQ(*parts, (std::vector<fs::path>{dir / "parts/report-part-1.pdf", dir / "parts/report-part-2.pdf"}));
    EXPECT_EQ(page_labels((*parts)[0]), (Labels{"P1", "P2"}));
    EXPECT_EQ(page_labels((*parts)[1]), (Labels{"P3"}));
}

TEST(SplitDocument, TakenNamesGetANumberEachPartOnItsOwn) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 3);
    write_text(dir / "report-part-1.pdf", "someone else's");
    fs::create_directory(dir / "report-part-1-2.pdf");  // a folder takes a name too
    auto parts = split_document(dir / "report.pdf", dir.path(), {{1}, {2, 3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(*parts, (std::vector<fs::path>{dir / "report-part-1-3.pdf", dir / "report-part-2.pdf"}));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

TEST(SplitDocument, EmptyRangeListWritesNothing) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 1);
    auto parts = split_document(dir / "report.pdf", dir / "never", {}, std::nullopt);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->empty());
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(SplitDocument, RefusesAnInputWithoutAUsableStem) {
    TestFolder dir;
    EXPECT_EQ(split_document(dir.path() / "", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
    EXPECT_EQ(split_document(dir / "bad\xff.pdf", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
}

// A split that fails part-way removes the parts it wrote, and only those.
TEST(SplitDocument, AFailedPartRemovesTheEarlierPartsAndNothingElse) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 2);
    write_text(dir / "report-part-1.pdf", "someone else's");
    auto failed = split_document(dir / "report.pdf", dir.path(), {{1}, {}}, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Invalid page selection");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");

    // Running out of names is such a failure too.
    write_text(dir / "report-part-2.pdf", "");
    for (int k = 2; k <= 9999; ++k) write_text(dir / ("report-part-2-" + std::to_string(k) + ".pdf"), "");
    auto exhausted = split_document(dir / "report.pdf", dir.path(), {{1}, {2}}, std::nullopt);
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "Could not find an available split output name");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

TEST(SplitDocument, EncryptedInputGivesUnencryptedParts) {
    TestFolder dir;
    write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"user", "owner"});
    EXPECT_EQ(split_document(dir / "locked.pdf", dir.path(), {{1}}, std::nullopt).error(),
              "encrypted_pdf|Password required");
    auto parts = split_document(dir / "locked.pdf", dir.path(), {{2}, {1}}, "user");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(page_labels((*parts)[0]), (Labels{"P2"}));
    EXPECT_EQ(page_labels((*parts)[1]), (Labels{"P1"}));
}
