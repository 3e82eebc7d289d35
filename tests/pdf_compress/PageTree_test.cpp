#include "PageTree.h"

#include <gtest/gtest.h>

#include "DeepDocuments.h"
#include "Document.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

const std::string TOO_DEEP = "invalid_pdf|The page tree is nested more than 1000 levels deep";

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? "" : result.error();
}

}  // namespace

// The object model walks the page tree by recursion: a tree deeper than the
// limit is refused by every way a document is loaded, before anything walks
// it; one at the limit loads, and its walk runs.
TEST(PageTree, ATreeDeeperThanTheLimitIsRefusedWhereverADocumentIsLoaded) {
    TestFolder dir;
    struct Case {
        const char* name;
        DeepStructure structure;
        std::size_t levels;
        bool refused;
    } cases[] = {
        {"a tree at the limit", DeepStructure::PageTree, MAX_PAGE_TREE_DEPTH, false},
        {"a tree past the limit", DeepStructure::PageTree, MAX_PAGE_TREE_DEPTH + 1, true},
        {"the Parent chain the object model climbs, at the limit", DeepStructure::ParentChain, MAX_PAGE_TREE_DEPTH,
         false},
        {"the Parent chain the object model climbs, past the limit", DeepStructure::ParentChain,
         MAX_PAGE_TREE_DEPTH + 1, true},
        {"a tree deep enough to exhaust the stack", DeepStructure::PageTree, 30'000, true},
    };
    for (const auto& c : cases) {
        const std::string pdf = deep_document(c.structure, c.levels);
        write_text(dir / "in.pdf", pdf);
        const std::string expected = c.refused ? TOO_DEEP : "";
        auto loaded = load_document(dir / "in.pdf");
        EXPECT_EQ(error_of(loaded), expected) << c.name;
        EXPECT_EQ(error_of(load_document_bytes(pdf, "in")), expected) << c.name;
        if (loaded) {
            EXPECT_EQ(page_count_of(*loaded->pdf), 1u) << c.name;
        }
        // Once opened by its password; a refusal then is no wrong password.
        if (c.levels > MAX_PAGE_TREE_DEPTH + 1) continue;
        write_text(dir / "locked.pdf", PdfFactory(pdf).bytes(PdfEncryption{"user", "owner"}));
        EXPECT_EQ(error_of(open_document(dir / "locked.pdf", "user")), expected) << c.name;
    }
}

// A node met again is not entered again: a loop in the tree ends the walk,
// and the object model reports it when it walks the tree itself.
TEST(PageTree, ALoopInTheTreeEndsTheDepthWalk) {
    TestFolder dir;
    auto objects = one_page_objects();
    objects[1] = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1 >>");
    write_text(dir / "in.pdf", handmade_pdf(objects));
    auto document = load_document(dir / "in.pdf");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(page_tree_depth(*document->pdf), 2u);
    EXPECT_THROW(page_count_of(*document->pdf), std::exception);
}
