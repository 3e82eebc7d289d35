/*
 * Builds small PDFs on disk, merges them with merge_documents and reopens the output with QPDF to
 * check page order, the kept catalog, passwords and inherited page attributes. Pages are told
 * apart by the text they draw: a fixture writes a label such as A1 into each content stream, and
 * labels_of reads the labels back in page order. Other tests compare object numbers within the
 * output, or match the exact error text of a refused merge. The last test changes the open-file
 * limit of the whole process and has to put it back for whatever runs after it.
 */
#include "Merge.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "OpenFiles.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

using Labels = std::vector<std::string>;

namespace {

// Catalog with outlines, names and an open action; pages numbered against
// page order (object 5 is page 3, the smallest page number).
void write_outlined_pdf(const fs::path& path, const std::string& prefix) {
    // Takes the object number of the content stream. The parent (2) and the font (10) are fixed,
    // so the object list below must keep those positions.
    auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 10 0 R >> >> "
               "/Contents " + std::to_string(contents) + " 0 R >>";
    };
    // The name is the only parenthesised string in the stream, which labels_of relies on.
    auto label = [&](const std::string& name) {
        return stream_object("", "BT /F1 20 Tf 20 100 Td (" + name + ") Tj ET");
    };
    // Objects are numbered by their place in this list, and references are written by hand, so
    // inserting one shifts the rest. Kids 6, 7, 5 draw streams 12, 8, 9, which read 1, 2, 3; a
    // merge that walked pages by object number would give 3, 1, 2 instead.
    write_text(path, handmade_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names << /Dests 4 0 R >> /OpenAction [6 0 R /Fit] >>",
        /* 2 */ "<< /Type /Pages /Kids [6 0 R 7 0 R 5 0 R] /Count 3 >>",
        /* 3 */ "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
        /* 4 */ "<< /Names [(intro) [6 0 R /Fit]] >>",
        /* 5 */ page(9),
        /* 6 */ page(12),
        /* 7 */ page(8),
        /* 8 */ label(prefix + "2"),
        /* 9 */ label(prefix + "3"),
        /* 10 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        /* 11 */ "<< /Title (Start) /Parent 3 0 R /Dest [6 0 R /Fit] >>",
        /* 12 */ label(prefix + "1"),
    }, "/Info << /Title (Outlined) >>"));
}

// Follows the page tree, not object numbers, so the result is the order a reader would see.
std::vector<std::string> labels_of(const fs::path& path) {
    QPDF pdf;
    load_pdf(pdf, path);
    std::vector<std::string> labels;
    for (auto& page : pdf.getAllPages()) {
        std::string content = page_content(page);
        auto open = content.find('('), close = content.find(')');
        // For "(A1)" the closing parenthesis lies 3 past the opening one, so 2 characters are
        // taken. A label that itself held a parenthesis would be cut short.
        labels.push_back(content.substr(open + 1, close - open - 1));
    }
    return labels;
}

}  // namespace

TEST(MergeDocuments, NeedsTwoInputs) {
    TestFolder dir;
    write_labelled_pdf(dir / "a.pdf", 1);
    // The one input is a valid PDF, so the refusal can only come from the count.
    EXPECT_EQ(merge_documents({dir / "a.pdf"}, dir / "out.pdf", {}).error(), "Select at least two PDFs");
    EXPECT_EQ(merge_documents({}, dir / "out.pdf", {}).error(), "Select at least two PDFs");
}

TEST(MergeDocuments, PagesFollowInputOrderThenPageOrder) {
    TestFolder dir;
    write_outlined_pdf(dir / "a.pdf", "A");
    write_outlined_pdf(dir / "b.pdf", "B");
    ASSERT_TRUE(merge_documents({dir / "a.pdf", dir / "b.pdf"}, dir / "out.pdf", {}));
    EXPECT_EQ(labels_of(dir / "out.pdf"), (Labels{"A1", "A2", "A3", "B1", "B2", "B3"}));

    // The same file twice: its pages twice.
    ASSERT_TRUE(merge_documents({dir / "a.pdf", dir / "a.pdf"}, dir / "twice.pdf", {}));
    EXPECT_EQ(labels_of(dir / "twice.pdf"), (Labels{"A1", "A2", "A3", "A1", "A2", "A3"}));
}

TEST(MergeDocuments, KeepsTheFirstCatalogWithoutOutlines) {
    TestFolder dir;
    write_outlined_pdf(dir / "a.pdf", "A");
    write_outlined_pdf(dir / "b.pdf", "B");
    ASSERT_TRUE(merge_documents({dir / "a.pdf", dir / "b.pdf"}, dir / "out.pdf", {}));
    QPDF pdf;
    load_pdf(pdf, dir / "out.pdf");
    EXPECT_EQ(pdf.getPDFVersion(), "1.5");
    // Both inputs carry an /Info with a title, so its absence shows that neither was taken over.
    EXPECT_FALSE(pdf.getTrailer().hasKey("/Info"));
    QPDFObjectHandle catalog = pdf.getRoot();
    EXPECT_FALSE(catalog.hasKey("/Outlines"));
    auto pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 6u);
    // A's open action and named destination still point at A's first page.
    EXPECT_EQ(catalog.getKey("/OpenAction").getArrayItem(0).getObjGen(), pages[0].getObjGen());
    // A names array alternates key and value: item 0 is (intro), item 1 its destination, whose own
    // first item is the page.
    auto names = catalog.getKey("/Names").getKey("/Dests").getKey("/Names");
    EXPECT_EQ(names.getArrayItem(1).getArrayItem(0).getObjGen(), pages[0].getObjGen());
    EXPECT_EQ(catalog.getKey("/Pages").getKey("/Count").getIntValue(), 6);
    // The merged tree is flat: pages hang directly from the kept root.
    for (auto& page : pages) EXPECT_EQ(page.getKey("/Parent").getObjGen(), catalog.getKey("/Pages").getObjGen());
    // Looks past the object graph: an outline or title that nothing refers to any more, but was
    // still written in plain, would show up here.
    const std::string bytes = read_bytes(dir / "out.pdf");
    EXPECT_EQ(bytes.find("Outlined"), std::string::npos);
    EXPECT_EQ(bytes.find("/Outlines"), std::string::npos);
    expect_sound_pdf(dir / "out.pdf");
}

TEST(MergeDocuments, EachInputHasItsOwnPassword) {
    TestFolder dir;
    write_labelled_pdf(dir / "a.pdf", 1, PdfEncryption{"first", "owner"});
    write_labelled_pdf(dir / "b.pdf", 2, PdfEncryption{"second", "owner"});
    const std::vector<fs::path> inputs{dir / "a.pdf", dir / "b.pdf"};
    // Passwords pair with inputs by position. A list that is too short leaves b.pdf without one,
    // which is reported differently from a wrong one.
    EXPECT_EQ(merge_documents(inputs, dir / "out.pdf", {"first"}).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(merge_documents(inputs, dir / "out.pdf", {"first", "first"}).error(),
              "wrong_password|Incorrect PDF password");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    ASSERT_TRUE(merge_documents(inputs, dir / "out.pdf", {"first", "second"}));
    // Labels restart in each file: one page from a.pdf, then two from b.pdf.
    EXPECT_EQ(page_labels(dir / "out.pdf"), (Labels{"P1", "P1", "P2"}));
    EXPECT_FALSE(is_encrypted(dir / "out.pdf"));
}

// The first Pages object by number can be an intermediate node; the kept root
// is the one the first catalog names, and pages keep what they inherited.
TEST(MergeDocuments, IntermediateNodesNeitherBecomeTheRootNorTakeAttributesAlong) {
    TestFolder dir;
    write_labelled_pdf(dir / "a.pdf", 1);
    write_text(dir / "nested.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 3 0 R >>",
                             "<< /Type /Pages /Parent 3 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 150 150] "
                             "/Resources << /Font << /F1 5 0 R >> >> /Rotate 180 >>",
                             "<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                             stream_object("", label_content(7))}));
    // The nested file goes first so that its catalog is the one kept. Its object 2 is the
    // intermediate node and object 3 the real root.
    ASSERT_TRUE(merge_documents({dir / "nested.pdf", dir / "a.pdf"}, dir / "out.pdf", {}));
    QPDF pdf;
    load_pdf(pdf, dir / "out.pdf");
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    EXPECT_FALSE(root.hasKey("/Parent"));
    auto pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // The page dictionary sets none of these itself; they come from object 2, so dropping that
    // node without passing them on would lose them.
    EXPECT_EQ(inherited(pages[0], "/MediaBox").unparse(), "[ 0 0 150 150 ]");
    EXPECT_EQ(inherited(pages[0], "/Rotate").getIntValue(), 180);
    EXPECT_TRUE(inherited(pages[0], "/Resources").getKey("/Font").hasKey("/F1"));
    // The second page must not pick up the first one's 150-point box or its rotation through the
    // root they now share.
    EXPECT_EQ(inherited(pages[1], "/MediaBox").unparse(), "[ 0 0 612 792 ]");
    EXPECT_TRUE(inherited(pages[1], "/Rotate").isNull());
    expect_sound_pdf(dir / "out.pdf");
}

TEST(MergeDocuments, NeedsAPageTreeRootAndACatalog) {
    TestFolder dir;
    write_labelled_pdf(dir / "a.pdf", 1);
    // Catalogs and page-tree nodes are told by their "Type".
    write_text(dir / "no-tree.pdf", handmade_pdf({"<< /Type /Catalog >>"}));
    // Has a typed page tree but a catalog without /Type, the reverse of no-tree.pdf.
    write_text(dir / "untyped-catalog.pdf",
               handmade_pdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"}));
    // The same file is given twice so that no other input can supply the missing object.
    EXPECT_EQ(merge_documents({dir / "no-tree.pdf", dir / "no-tree.pdf"}, dir / "out.pdf", {}).error(),
              "Pages root not found");
    EXPECT_EQ(merge_documents({dir / "untyped-catalog.pdf", dir / "untyped-catalog.pdf"}, dir / "out.pdf", {}).error(),
              "Catalog not found");
    // Another input's catalog serves.
    EXPECT_TRUE(merge_documents({dir / "untyped-catalog.pdf", dir / "a.pdf"}, dir / "out.pdf", {}));
}

// Every input stays open until the merge is written: more inputs than the
// usual soft limit of open files are merged once the programs raise it.
TEST(MergeDocuments, MoreInputsThanTheSoftLimitOfOpenFiles) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // A process can raise its soft limit only up to the hard one, and 300 inputs plus the output
    // need room below it.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 512) GTEST_SKIP() << "hard limit too low";
    rlimit lowered = before;
    // 128 is well under the 300 inputs, so the merge depends on the raise that follows.
    lowered.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    raise_open_file_limit();

    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 1);
    std::vector<fs::path> inputs(300, dir / "in.pdf");
    // The result is kept and checked only after the limit is restored, since a failing ASSERT
    // leaves the test at once.
    auto merged = merge_documents(inputs, dir / "out.pdf", {});
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(labels_of(dir / "out.pdf").size(), 300u);
}
