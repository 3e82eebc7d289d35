// Page numbers and the watermark.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Document.h"
#include "ExternalCheck.h"
#include "Filter.h"
#include "PageNumbers.h"
#include "PdfFactory.h"
#include "TestFolder.h"
#include "Watermark.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// /Length counts the data alone; the line break before endstream is not part of it. Whatever is in
// extra lands inside the stream's dictionary, such as a /Filter entry.
std::string stream_object(const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

// The returned pointer owns the document and has to outlive the page handles taken from it. In
// calls written on one line, such as operands_of(open(...)->getAllPages().at(0), "Td"), the
// temporary lasts until the whole expression is done, which is long enough.
std::shared_ptr<QPDF> open(const std::filesystem::path& path) {
    auto pdf = new_pdf();
    pdf->processFile(path.c_str());
    return pdf;
}

// The operands of every Tj on the page, in order.
std::vector<std::string> shown_texts(QPDFObjectHandle page) {
    struct Collector : QPDFObjectHandle::ParserCallbacks {
        std::vector<std::string> texts;
        QPDFObjectHandle last;
        void handleObject(QPDFObjectHandle object) override {
            // In a content stream the operands come before their operator, so when Tj arrives the
            // previous object is the string it shows. This line must run before last is
            // overwritten with the operator itself.
            if (object.isOperator() && object.getOperatorValue() == "Tj") texts.push_back(last.getStringValue());
            last = object;
        }
        void handleEOF() override {}
    } collector;
    // The parser takes a single stream or an array of streams and reads an array as one sequence,
    // so the page's own text and the stamp both reach the collector, in drawing order.
    QPDFObjectHandle::parseContentStream(page.getKey("/Contents"), &collector);
    return collector.texts;
}

// getKeys returns a sorted set, so expected lists have to be in alphabetical order, "/F1" before
// "/QuorvelFont". The page needs its own /Resources entry here, because getKey does not look up
// the page tree.
std::vector<std::string> font_keys(QPDFObjectHandle page) {
    std::vector<std::string> keys;
    for (auto& key : page.getKey("/Resources").getKey("/Font").getKeys()) keys.push_back(key);
    return keys;
}

// Text at (100, 700) and a black box from (300, 500) to (500, 600). The rendering tests sample
// inside those places, 10 points in from the box's edges, so a change here has to be carried over
// to their coordinates.
const std::string HELLO_PAGE_CONTENT = "BT /F1 24 Tf 100 700 Td (HELLO) Tj ET 0 0 0 rg 300 500 200 100 re f\n";

}  // namespace

TEST(NumberPages, NumbersEveryPageInPageOrder) {
    TestFolder dir;
    PdfFactory f;
    for (int i = 0; i < 3; ++i) f.add_page("0 0 1 rg 0 0 10 10 re f\n");
    f.save(dir / "in.pdf");
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
    // A finished run must leave no .part file beside its result.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf.part"));
    auto pdf = open(dir / "out.pdf");
    auto pages = pdf->getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown_texts(pages[i]), std::vector<std::string>{std::to_string(i + 1) + " / 3"});
        QPDFObjectHandle font = pages[i].getKey("/Resources").getKey("/Font").getKey("/QuorvelFont");
        EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica");
        EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type1");
    }
    // Numbering again adds a second stamp.
    ASSERT_TRUE(number_pages(dir / "out.pdf", dir / "twice.pdf", std::nullopt));
    auto twice = open(dir / "twice.pdf");
    EXPECT_EQ(shown_texts(twice->getAllPages()[1]), (std::vector<std::string>{"2 / 3", "2 / 3"}));
}

// Where a page's resources come from, and what the stamped page keeps of them.
TEST(NumberPages, KeepsThePageResourcesWhereverTheyLive) {
    struct Case {
        const char* name;
        std::vector<std::string> objects;  // 1 catalog, 2 pages node, 3 page, 4 content, 5 and on extra
        std::vector<std::string> fonts;    // expected font names on the stamped page
    };
    const std::string content = stream_object("BT /F1 12 Tf 10 10 Td (x) Tj ET");
    // The page's own font is Courier, so the /Helvetica check at the end of the loop can tell it
    // from the stamp's font. This matters most in the last case, where the page already uses the
    // name /QuorvelFont for object 5 and the stamp must replace it.
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    std::vector<Case> cases = {
        {"no resources anywhere",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", content},
         {"/QuorvelFont"}},
        {"inherited inline from the pages node",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", content, helvetica},
         {"/F1", "/QuorvelFont"}},
        {"inherited by reference",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 6 0 R >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", content, helvetica,
          "<< /Font 7 0 R >>", "<< /F1 5 0 R >>"},
         {"/F1", "/QuorvelFont"}},
        {"inline on a page whose parent is missing",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 9 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
          ">> >> >>",
          content, helvetica},
         {"/F1", "/QuorvelFont"}},
        {"an earlier stamp's font name is taken over",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << "
          "/QuorvelFont 5 0 R >> >> >>",
          content, helvetica},
         {"/QuorvelFont"}},
    };
    for (const auto& c : cases) {
        TestFolder dir;
        write_text(dir / "in.pdf", handmade_pdf(c.objects));
        ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt)) << c.name;
        EXPECT_TRUE(qpdf_check(dir / "out.pdf")) << c.name;
        auto pdf = open(dir / "out.pdf");
        auto page = pdf->getAllPages().at(0);
        // The stamped page has to carry its resources inline. Adding the font to a dictionary that
        // is inherited or held by reference would change it for other pages that use it as well.
        EXPECT_FALSE(page.getKey("/Resources").isIndirect()) << c.name;
        EXPECT_EQ(font_keys(page), c.fonts) << c.name;
        EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKey("/QuorvelFont").getKey("/BaseFont").getName(),
                  "/Helvetica")
            << c.name;
    }
}

// Both pages point at object 5. Each must end with an inline copy that has the stamp's font added
// and keeps the other entries, here /F1 and /ProcSet.
TEST(NumberPages, PagesSharingResourcesEachGetTheirOwnCopy) {
    TestFolder dir;
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R >>",
                             "<< /Font << /F1 6 0 R >> /ProcSet [/PDF /Text] >>",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    auto pdf = open(dir / "out.pdf");
    auto pages = pdf->getAllPages();
    for (auto& page : pages) {
        EXPECT_FALSE(page.getKey("/Resources").isIndirect());
        EXPECT_EQ(font_keys(page), (std::vector<std::string>{"/F1", "/QuorvelFont"}));
        EXPECT_TRUE(page.getKey("/Resources").getKey("/ProcSet").isArray());
    }
}

// The page's own content is wrapped so that the graphics state it leaves
// behind (unbalanced saves and restores, a scale, invisible text) cannot
// reach the stamp.
TEST(NumberPages, ContentsAreWrappedAndBalanced) {
    struct Case {
        std::string content;
        std::string opening, closing;
    };
    // One q and one Q are there for the wrap itself. An unclosed q adds a Q at the end, so the
    // second case closes with two. In the third, two Qs come with nothing to restore and need two
    // more q in front: depth 3 falls to 1, the three saves raise it to 4, and four Qs bring it
    // back to 0.
    std::vector<Case> cases = {
        {"0 0 1 rg 0 0 10 10 re f", "q\n", "Q\n"},
        {"q 2 0 0 2 0 0 cm", "q\n", "Q\nQ\n"},
        {"Q Q q q q 3 Tr", "q\nq\nq\n", "Q\nQ\nQ\nQ\n"},
    };
    for (const auto& c : cases) {
        TestFolder dir;
        PdfFactory f;
        f.add_page(c.content);
        f.save(dir / "in.pdf");
        ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
        auto pdf = open(dir / "out.pdf");
        auto page = pdf->getAllPages().at(0);
        auto contents = page.getKey("/Contents").getArrayAsVector();
        // The four streams are the opening, the page's own content unchanged, the closing and the
        // stamp. The checks below rely on this order.
        ASSERT_EQ(contents.size(), 4u) << c.content;
        auto data = [](QPDFObjectHandle stream) {
            auto buffer = stream.getStreamData();
            return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        };
        EXPECT_EQ(data(contents[0]), c.opening) << c.content;
        EXPECT_EQ(data(contents[1]), c.content) << c.content;
        EXPECT_EQ(data(contents[2]), c.closing) << c.content;
        EXPECT_NE(data(contents[3]).find("(1 / 1) Tj"), std::string::npos);
    }
}

TEST(NumberPages, ContentIsCountedWithinOneBudgetForTheDocument) {
    // Page 1's content inflates far past the document's budget: its Q at the
    // start is counted, its q at the end never read. Page 2, after the budget
    // ran out, counts nothing.
    const std::string packed = *deflate(deflate_runs({{"Q\n", ' ', 400u << 20, "q\n"}}), 9);
    TestFolder dir;
    // The content is deflated twice, which keeps 400 MiB of spaces small in the file, and the
    // filter list therefore names FlateDecode twice. The checks below decode streams 0, 2 and 3
    // only, so the test does not inflate that content itself.
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
                             stream_object(packed, "/Filter [/FlateDecode /FlateDecode]"), stream_object("Q")}));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    auto pdf = open(dir / "out.pdf");
    auto data = [](QPDFObjectHandle stream) {
        auto buffer = stream.getStreamData();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    };
    // On page 1 the leading Q was counted, which gives one extra q in front, but the last q was
    // not, or the closing would hold two Qs. Page 2 gets the bare wrap although its content is a
    // lone Q, because nothing of it was counted.
    const std::string expected[2][2] = {{"q\nq\n", "Q\n"}, {"q\n", "Q\n"}};
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle page = pdf->getAllPages().at(i);
        auto contents = page.getKey("/Contents").getArrayAsVector();
        ASSERT_EQ(contents.size(), 4u);
        EXPECT_EQ(data(contents[0]), expected[i][0]) << "page " << i + 1;
        EXPECT_EQ(data(contents[2]), expected[i][1]) << "page " << i + 1;
        EXPECT_NE(data(contents[3]).find("(" + std::to_string(i + 1) + " / 2) Tj"), std::string::npos);
    }
}

// The first page splits a q and its Q over two streams, each unbalanced alone, and both must stay
// separate entries between the wrapping streams. The second page has no /Contents at all, so its
// array holds just the stamp.
TEST(NumberPages, ContentsReferencesAreKeptInOrder) {
    TestFolder dir;
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 6 0 R] >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", stream_object("q"),
                             stream_object("Q")}));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    auto pdf = open(dir / "out.pdf");
    auto pages = pdf->getAllPages();
    EXPECT_EQ(pages[0].getKey("/Contents").getArrayNItems(), 5);  // wrap, two own streams, wrap, stamp
    EXPECT_EQ(pages[1].getKey("/Contents").getArrayNItems(), 1);  // nothing to wrap
    EXPECT_EQ(shown_texts(pages[1]), std::vector<std::string>{"2 / 2"});
}

// With no page to use it, the stamp's font must not remain as a stray object in the result, so the
// raw bytes are searched for its name.
TEST(NumberPages, DocumentWithoutPagesDropsTheFont) {
    TestFolder dir;
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    EXPECT_EQ(read_bytes(dir / "out.pdf").find("Helvetica"), std::string::npos);
}

TEST(NumberPages, PasswordsAndFailures) {
    TestFolder dir;
    PdfFactory f;
    f.add_page("q Q");
    f.save(dir / "locked.pdf", PdfEncryption{"pw", "owner"});
    // An empty user password means that the file opens without asking, even though it is
    // encrypted. That is why it is numbered below with std::nullopt, while locked.pdf needs "pw".
    f.save(dir / "owner-only.pdf", PdfEncryption{"", "owner"});
    EXPECT_EQ(number_pages(dir / "locked.pdf", dir / "a.pdf", std::nullopt).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(number_pages(dir / "locked.pdf", dir / "a.pdf", "nope").error(), "wrong_password|Incorrect PDF password");
    // Neither refused attempt may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.pdf"));
    ASSERT_TRUE(number_pages(dir / "locked.pdf", dir / "b.pdf", "pw"));
    EXPECT_EQ(count_pages(dir / "b.pdf"), 1u);  // written without encryption
    ASSERT_TRUE(number_pages(dir / "owner-only.pdf", dir / "c.pdf", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "c.pdf"));
}

// Rendered: the number shows in its place, and what the page showed before
// (text with inherited resources, a filled box, an image) is still there,
// although the page's content ends with a scale and invisible text mode in
// unclosed saves.
TEST(NumberPages, RenderedStampAndExistingContent) {
    TestFolder dir;
    const std::string image_data(4 * 4 * 3, '\0');  // a black 4 x 4 image
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> /XObject "
                             "<< /Im 6 0 R >> >> >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                             stream_object(HELLO_PAGE_CONTENT + "q 100 0 0 100 100 100 cm /Im Do Q q q 0.1 0 0 "
                                                                "0.1 0 0 cm 3 Tr\n"),
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                             stream_object(image_data, "/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8")}));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
    RenderedPage page = render_page(dir / "out.pdf", 1, 144);
    ASSERT_GT(page.image.width, 0u);
    // The stamp's grey is 0.35, about 89 of 255. The limit of 160 also lets in part of the blended
    // pixels at the edges of the glyphs, and the equal channels keep coloured pixels out.
    auto grey = [](int r, int g, int b) { return r < 160 && r == g && g == b; };
    EXPECT_GT(page.count(36, 20, 56, 32, grey), 20u) << "the number at (36, 22)";
    EXPECT_GT(page.count(100, 695, 190, 720, dark), 50u) << "the page's own text";
    // Comparing with a predicate that accepts any pixel means that the whole sampled area must be
    // dark, so a single lighter pixel inside the box fails the test.
    EXPECT_EQ(page.count(310, 510, 490, 590, dark), page.count(310, 510, 490, 590, [](int, int, int) { return true; }))
        << "the filled box";
    EXPECT_GT(page.count(110, 110, 190, 190, dark), 1000u) << "the image";
}

TEST(WatermarkText, TrimmedAndLimited) {
    struct Case {
        std::string given;
        std::optional<std::string> taken;
    };
    // Trimming also removes the UTF-8 forms of U+3000 and U+00A0, as the second row shows, while
    // other bytes beyond ASCII are refused. A control character inside the text is accepted. The
    // literal is split after \x01 because b is a hex digit and would otherwise become part of the
    // escape. The two long rows stand on either side of the limit of 120.
    std::vector<Case> cases = {
        {"  SAMPLE  ", "SAMPLE"},
        {"\t\r\n SAMPLE \xE3\x80\x80\xC2\xA0", "SAMPLE"},
        {"DRAFT COPY", "DRAFT COPY"},
        {std::string(120, 'x'), std::string(120, 'x')},
        {"a\x01" "b", "a\x01" "b"},
        {"", std::nullopt},
        {"     ", std::nullopt},
        {std::string(121, 'x'), std::nullopt},
        {"caf\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = watermark_text(c.given);
        if (c.taken) {
            // value_or puts a marker in place of a refused result, so a wrong refusal shows up as
            // an ordinary mismatch and the loop goes on to the next row.
            EXPECT_EQ(result.value_or("<refused>"), *c.taken) << c.given;
        } else {
            ASSERT_FALSE(result) << c.given;
            EXPECT_EQ(result.error(), "invalid_watermark|Watermark must contain 1-120 ASCII characters");
        }
    }
}

// missing.pdf is not created, so getting the watermark error and not one about the file proves
// that the text is checked first.
TEST(WatermarkPages, RefusesBadTextBeforeOpening) {
    TestFolder dir;
    auto result = watermark_pages(dir / "missing.pdf", dir / "out.pdf", "   ", std::nullopt);
    EXPECT_EQ(result.error(), "invalid_watermark|Watermark must contain 1-120 ASCII characters");
}

TEST(WatermarkPages, StampsTheTextAsTypedAndItShows) {
    TestFolder dir;
    PdfFactory f;
    f.add_page(HELLO_PAGE_CONTENT + "q 5 0 0 5 0 0 cm\n");
    f.add_page("");
    f.save(dir / "in.pdf");
    // The text has outer spaces to trim, and parentheses and a backslash, which a PDF literal
    // string has to escape. The parser undoes the escapes, so the check below sees the text as
    // typed. Page 1 ends in an unclosed fivefold scale that must not enlarge the stamp, and page 2
    // has empty content.
    ASSERT_TRUE(watermark_pages(dir / "in.pdf", dir / "out.pdf", "  A(B)\\C  ", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
    auto pdf = open(dir / "out.pdf");
    auto pages = pdf->getAllPages();
    for (auto& page : pages) {
        // Page 1 shows HELLO as well, so only the last text is compared: the stamp is drawn after
        // the page's own content.
        EXPECT_EQ(shown_texts(page).back(), "A(B)\\C");
        auto font = page.getKey("/Resources").getKey("/Font").getKey("/QuorvelWatermark");
        EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica-Bold");
    }
    RenderedPage page = render_page(dir / "out.pdf", 1, 72);
    ASSERT_GT(page.image.width, 0u);
    // Light grey (0.72) along the 45 degree line from (150, 300).
    auto light_grey = [](int r, int g, int b) { return r > 170 && r < 200 && r == g && g == b; };
    EXPECT_GT(page.count(150, 300, 330, 480, light_grey), 300u);
    EXPECT_GT(page.count(310, 510, 490, 590, dark), 10000u) << "the filled box stays";
}

namespace {

// Decodes the last stream of the /Contents array, which is the stamp. It is meant for stamped
// pages, whose /Contents is an array.
std::string stamp_content(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    auto data = contents.getArrayItem(contents.getArrayNItems() - 1).getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The operands of the last `op` on the page, as numbers.
std::vector<double> operands_of(QPDFObjectHandle page, const std::string& op) {
    struct Collector : QPDFObjectHandle::ParserCallbacks {
        std::string op;
        std::vector<double> found, pending;
        void handleObject(QPDFObjectHandle object) override {
            // Numbers wait in pending until an operator takes them, and any other operand clears
            // them. In "/QuorvelWatermark 44 Tf" the name clears the list and 44 is added after
            // it, so the result for Tf is {44}. A later match overwrites found, which is how the
            // last one wins.
            if (object.isNumber()) pending.push_back(object.getNumericValue());
            else if (!object.isOperator()) pending.clear();
            else {
                if (object.getOperatorValue() == op) found = pending;
                pending.clear();
            }
        }
        void handleEOF() override {}
    } collector;
    collector.op = op;
    QPDFObjectHandle::parseContentStream(page.getKey("/Contents"), &collector);
    return collector.found;
}

// One page with `page_entries` under a page-tree node with `node_entries`.
std::string boxed_pdf(const std::string& node_entries, const std::string& page_entries) {
    // The page has no /Contents, so what stands in the stamped page's streams comes from the
    // stamp. Boxes and rotation given in node_entries are inherited by the page unless
    // page_entries has its own.
    return handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 " + node_entries + " >>",
                         "<< /Type /Page /Parent 2 0 R " + page_entries + " >>"});
}

// A one-page in.pdf, numbered into numbered.pdf and watermarked with SAMPLE
// into marked.pdf.
void stamp_boxed_page(const TestFolder& dir, const std::string& node_entries, const std::string& page_entries) {
    // The ASSERT macros return from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own test too. Both stamps start from the same in.pdf,
    // so neither result contains the other's stamp.
    write_text(dir / "in.pdf", boxed_pdf(node_entries, page_entries));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "numbered.pdf", std::nullopt));
    ASSERT_TRUE(watermark_pages(dir / "in.pdf", dir / "marked.pdf", "SAMPLE", std::nullopt));
}

}  // namespace

// Where the fixed places show, the stamps are exactly what they always were.
TEST(PageStamps, FixedPlacesStayWhereTheyShow) {
    // A rotation is taken modulo a full turn, so 360 and -720 count as 0. 45 is not a multiple of
    // 90 and is treated as no rotation.
    const std::vector<std::string> boxes = {
        "/MediaBox [0 0 612 792]",
        "/MediaBox [0 0 595.28 841.89]",
        "/MediaBox [0 0 1191 1684]",
        "/MediaBox [0 0 612 792] /CropBox [0 0 612 792]",
        // Rotations that leave the page upright.
        "/MediaBox [0 0 612 792] /Rotate 0",
        "/MediaBox [0 0 612 792] /Rotate 360",
        "/MediaBox [0 0 612 792] /Rotate -720",
        "/MediaBox [0 0 612 792] /Rotate 45",
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box);
        TestFolder dir;
        ASSERT_NO_FATAL_FAILURE(stamp_boxed_page(dir, "", box));
        // The whole stream is compared as text, so a change in number formatting, line breaks or
        // operator order fails here even where the page would look the same.
        EXPECT_EQ(stamp_content(open(dir / "numbered.pdf")->getAllPages().at(0)),
                  "BT\n/QuorvelFont 9 Tf\n0.35 0.35 0.35 rg\n36 22 Td\n(1 / 1) Tj\nET\n");
        EXPECT_EQ(stamp_content(open(dir / "marked.pdf")->getAllPages().at(0)),
                  "q\nBT\n/QuorvelWatermark 44 Tf\n0.72 0.72 0.72 rg\n0.707 0.707 -0.707 0.707 150 300 Tm\n(SAMPLE) "
                  "Tj\nET\nQ\n");
    }
}

// The stamps are placed from the lower-left corner of what a reader shows:
// the crop box, else the media box, the page's own or inherited.
TEST(PageStamps, FollowTheVisibleBoxsLowerLeftCorner) {
    struct Case {
        const char* name;
        std::string node_entries, page_entries;
        double left, bottom;
    };
    const std::vector<Case> cases = {
        {"media box off the origin", "", "/MediaBox [100 200 712 992]", 100, 200},
        {"corners given the other way round", "", "/MediaBox [712 992 100 200]", 100, 200},
        {"crop box", "", "/MediaBox [0 0 612 792] /CropBox [50 60.5 560 760]", 50, 60.5},
        {"inherited media box", "/MediaBox [-300 -400 312 392]", "", -300, -400},
        {"inherited crop box", "/CropBox [10 20 600 780]", "/MediaBox [0 0 612 792]", 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        ASSERT_NO_FATAL_FAILURE(stamp_boxed_page(dir, c.node_entries, c.page_entries));
        // The number sits 36 right of and 22 above the visible corner: the crop box at (50, 60.5)
        // gives (86, 82.5). For the boxes with swapped corners the smaller coordinates count as
        // left and bottom.
        EXPECT_EQ(operands_of(open(dir / "numbered.pdf")->getAllPages().at(0), "Td"),
                  (std::vector<double>{c.left + 36, c.bottom + 22}));
        auto tm = operands_of(open(dir / "marked.pdf")->getAllPages().at(0), "Tm");
        ASSERT_EQ(tm.size(), 6u);
        EXPECT_DOUBLE_EQ(tm[4], c.left + 150);
        EXPECT_DOUBLE_EQ(tm[5], c.bottom + 300);
    }

    // Rendered, the number shows in the corner of a page whose box is off the origin.
    TestFolder dir;
    write_text(dir / "in.pdf", boxed_pdf("", "/MediaBox [100 200 712 992]"));
    ASSERT_TRUE(number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    RenderedPage page = render_page(dir / "out.pdf", 1, 144);
    ASSERT_GT(page.image.width, 0u);
    auto grey = [](int r, int g, int b) { return r < 160 && r == g && g == b; };
    // The sampled area is the one used for a box at the origin, because the rendered page starts
    // at the corner of its visible box. In the page's own coordinates the number stands at (136,
    // 222).
    EXPECT_GT(page.count(36, 20, 56, 32, grey), 20u);
}

// A page too small for the watermark's fixed place (a slide) gets it in the
// middle, at the same size and angle, as the page is shown.
TEST(WatermarkPages, SmallPagesGetItInTheMiddle) {
    // The fixed start (150, 300) lies above a page 283 high and to the right of one 140 wide. The
    // second box is the first one moved off the origin, and the last is shown as 453 x 283 once
    // turned.
    for (const std::string entries : {"/MediaBox [0 0 453 283]", "/MediaBox [20 30 473 313]",
                                      "/MediaBox [0 0 140 500]", "/MediaBox [0 0 283 453] /Rotate 270"}) {
        SCOPED_TRACE(entries);
        TestFolder dir;
        write_text(dir / "in.pdf", boxed_pdf("", entries));
        ASSERT_TRUE(watermark_pages(dir / "in.pdf", dir / "out.pdf", "SAMPLE", std::nullopt));
        auto tm = operands_of(open(dir / "out.pdf")->getAllPages().at(0), "Tm");
        ASSERT_EQ(tm.size(), 6u);
        // The first four entries hold the 45 degree turn at unit scale and the font size stays 44,
        // so a small page moves the text and does not shrink it. This holds for the turned page as
        // well.
        EXPECT_EQ(std::vector<double>(tm.begin(), tm.begin() + 4),
                  (std::vector<double>{0.707, 0.707, -0.707, 0.707}));
        EXPECT_EQ(operands_of(open(dir / "out.pdf")->getAllPages().at(0), "Tf"), std::vector<double>{44});

        RenderedPage page = render_page(dir / "out.pdf", 1, 72);
        ASSERT_GT(page.image.width, 0u);
        auto light_grey = [](int r, int g, int b) { return r > 170 && r < 230 && r == g && g == b; };
        // At 72 dpi one pixel is one point, so the image width can stand for the page width in the
        // areas below.
        const double w = page.image.width, h = page.height_pt;
        // Ink on both sides of each centre line, about as much on either side.
        const double left = page.count(0, 0, w / 2, h, light_grey), right = page.count(w / 2, 0, w, h, light_grey);
        // Height is split in the same way as width. The shares must lie between 0.4 and 0.6, which
        // leaves room for the letters of SAMPLE being unevenly heavy.
        const double below = page.count(0, 0, w, h / 2, light_grey), above = page.count(0, h / 2, w, h, light_grey);
        EXPECT_GT(left + right, 500);
        EXPECT_NEAR(left / (left + right), 0.5, 0.1);
        EXPECT_NEAR(below / (below + above), 0.5, 0.1);
        // Rising to the right: the ink lies in the lower-left and upper-right quarters.
        const double rising = page.count(0, 0, w / 2, h / 2, light_grey) + page.count(w / 2, h / 2, w, h, light_grey);
        // Being centred is not enough, as text falling to the right would pass the checks above
        // too. More than 80% of the ink in these two quarters settles the direction.
        EXPECT_GT(rising, 0.8 * (left + right));
    }
}

namespace {

using Matrix = std::array<double, 6>;

// a then b, as PDF concatenates matrices.
Matrix then(const Matrix& a, const Matrix& b) {
    // The six numbers are a 3 x 3 matrix without its fixed last column, applied to row vectors, so
    // the left operand acts first. Moving by (36, 22) and then applying {0, 1, -1, 0, 612, 0}
    // gives the offset (612 - 22, 36), the place of the number on a page with /Rotate 90.
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// Where the stamp's text starts and which way its baseline runs, in the
// page's own coordinates.
struct TextPlacement {
    // dx and dy form a vector of length 1. The default of all zeros means that no text was shown,
    // and it fails the comparisons below because their directions are not zero.
    double x = 0, y = 0, dx = 0, dy = 0;
};

TextPlacement stamp_placement(QPDFObjectHandle page) {
    // Follows just the operators that move text: the current matrix with its saves, and the text
    // matrix. The advance after a Tj is not tracked, so the result is the start of the last shown
    // text.
    struct Reader : QPDFObjectHandle::ParserCallbacks {
        std::vector<double> numbers;
        std::vector<Matrix> saved;
        Matrix ctm{1, 0, 0, 1, 0, 0}, text{1, 0, 0, 1, 0, 0};
        std::optional<Matrix> at_show;
        void handleObject(QPDFObjectHandle object) override {
            if (object.isNumber()) return numbers.push_back(object.getNumericValue());
            // Names and strings clear the list, so what is left at an operator is the run of
            // numbers directly before it. The helper six therefore fits only cm and Tm, which take
            // six numbers.
            if (!object.isOperator()) return numbers.clear();
            const std::string op = object.getOperatorValue();
            auto six = [&] { return Matrix{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]}; };
            // Q restores the matrix from the top of this stack, so the stamp's stream has to hold
            // the matching q itself. cm puts its matrix in front of the current one, and Tj
            // combines the text matrix with the current one, in that order.
            if (op == "q") saved.push_back(ctm);
            else if (op == "Q") ctm = saved.back(), saved.pop_back();
            else if (op == "cm") ctm = then(six(), ctm);
            else if (op == "BT") text = {1, 0, 0, 1, 0, 0};
            else if (op == "Tm") text = six();
            else if (op == "Td") text = then({1, 0, 0, 1, numbers[0], numbers[1]}, text);
            else if (op == "Tj") at_show = then(text, ctm);
            numbers.clear();
        }
        void handleEOF() override {}
    } reader;
    QPDFObjectHandle contents = page.getKey("/Contents");
    // Only the stamp's stream is read, starting from the identity matrix. That matches a real
    // reader because the wrap has restored the state before the stamp begins.
    QPDFObjectHandle::parseContentStream(contents.getArrayItem(contents.getArrayNItems() - 1), &reader);
    if (!reader.at_show) return {};
    const Matrix& m = *reader.at_show;
    // The first two entries are where a step along the baseline leads. Dividing by their length
    // removes any scale: 0.707 and 0.707 have length 0.99985 and become 0.7071 each.
    const double length = std::hypot(m[0], m[1]);
    return {m[4], m[5], m[0] / length, m[1] / length};
}

}  // namespace

// On a page shown turned, the number sits at the foot of the page as shown
// and the watermark rises across it from the shown lower left; both read
// upright there.
TEST(PageStamps, FollowThePagesRotation) {
    struct Case {
        const char* name;
        std::string node_entries, page_entries;
        TextPlacement number, watermark;  // in the page's own coordinates
    };
    // 1 / sqrt(2) to four digits, well within the 0.001 allowed for directions.
    constexpr double D = 0.7071;
    const std::string letter = "/MediaBox [0 0 612 792] ";
    // A shown point (x, y) maps to (612 - y, x) at 90, (612 - x, 792 - y) at 180 and (y, 792 - x)
    // at 270. The watermark's (150, 300) thus becomes (312, 150) at 90. Negative and large angles
    // are reduced first: -90 + 360 = 270 and 450 - 360 = 90. For the inherited box, its edges 712
    // and 200 replace 612 and 0.
    const std::vector<Case> cases = {
        // Turned clockwise, the page's right edge is shown at its foot.
        {"90", "", letter + "/Rotate 90", {612 - 22, 36, 0, 1}, {612 - 300, 150, -D, D}},
        {"180", "", letter + "/Rotate 180", {612 - 36, 792 - 22, -1, 0}, {612 - 150, 792 - 300, -D, -D}},
        // Turned anticlockwise, the left edge is shown at the foot.
        {"270", "", letter + "/Rotate 270", {22, 792 - 36, 0, -1}, {300, 792 - 150, D, -D}},
        {"-90 turns as 270", "", letter + "/Rotate -90", {22, 792 - 36, 0, -1}, {300, 792 - 150, D, -D}},
        {"450 turns as 90", "", letter + "/Rotate 450", {612 - 22, 36, 0, 1}, {612 - 300, 150, -D, D}},
        {"inherited, box off the origin", "/Rotate 90 /MediaBox [100 200 712 992]", "",
         {712 - 22, 200 + 36, 0, 1}, {712 - 300, 200 + 150, -D, D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        ASSERT_NO_FATAL_FAILURE(stamp_boxed_page(dir, c.node_entries, c.page_entries));
        EXPECT_TRUE(qpdf_check(dir / "numbered.pdf"));
        EXPECT_TRUE(qpdf_check(dir / "marked.pdf"));
        for (auto [file, expected] : {std::pair{"numbered.pdf", c.number}, {"marked.pdf", c.watermark}}) {
            SCOPED_TRACE(file);
            TextPlacement found = stamp_placement(open(dir / file)->getAllPages().at(0));
            EXPECT_NEAR(found.x, expected.x, 0.01);
            EXPECT_NEAR(found.y, expected.y, 0.01);
            EXPECT_NEAR(found.dx, expected.dx, 0.001);
            EXPECT_NEAR(found.dy, expected.dy, 0.001);
        }

        // Rendered as readers show the page: the number at the foot on the
        // left, the watermark along the rising diagonal from (150, 300).
        RenderedPage numbered = render_page(dir / "numbered.pdf", 1, 144);
        ASSERT_GT(numbered.image.width, 0u);
        auto grey = [](int r, int g, int b) { return r < 160 && r == g && g == b; };
        EXPECT_GT(numbered.count(36, 20, 56, 32, grey), 20u);
        // Nothing grey may show more than 40 points above the foot. At 144 dpi the image width in
        // pixels is larger than the page width in points, so the area takes in the full width.
        EXPECT_EQ(numbered.count(0, 40, numbered.image.width, numbered.height_pt, grey), 0u);
        RenderedPage marked = render_page(dir / "marked.pdf", 1, 72);
        ASSERT_GT(marked.image.width, 0u);
        auto light_grey = [](int r, int g, int b) { return r > 170 && r < 200 && r == g && g == b; };
        EXPECT_GT(marked.count(150, 300, 330, 480, light_grey), 300u);
        // The letters lean back to the left of their start at 150, but even a height of 44 reaches
        // back only 44 * 0.707 = 31, to 119. The strip up to 110 must therefore be empty.
        EXPECT_EQ(marked.count(0, 0, 110, marked.height_pt, light_grey), 0u);
    }
}
