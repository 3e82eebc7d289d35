// The console's document commands, run end to end on generated files.
#include <gtest/gtest.h>

#include "ConsoleRun.h"
#include "JPEG.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// The rectangle spans 300 to 500 across and 500 to 600 up the page, in points, filled with black.
// The checks below sample 310 to 490 by 510 to 590, which keeps 10 points clear of its blurred
// edges.
const std::string BOX = "0 0 0 rg 300 500 200 100 re f\n";

// A page with a black box, and a second page with a scanned image.
void write_document(const fs::path& path, const std::optional<PdfEncryption>& encryption = std::nullopt) {
    PdfFactory f;
    f.add_page(BOX);
    f.add_image_page(f.add_image(text_scan_like(60, 80, true), ImageEncoding::DCT, 90), 300, 400);
    f.save(path, encryption);
}

// Compares the dark pixels with all pixels of the same area, the second predicate accepting
// everything, so the test holds at whatever resolution the page was rendered.
bool box_intact(const RenderedPage& page) {
    return page.count(310, 510, 490, 590, dark) == page.count(310, 510, 490, 590, [](int, int, int) { return true; });
}

}  // namespace

TEST(ConsoleDocuments, UsageForWrongArgumentCounts) {
    TestFolder dir;
    // Rows with too few and too many arguments stand side by side, since these commands take exact
    // counts. `images` is the exception with its open-ended list: it needs an output and at least
    // one image. The last row has the right count but the wrong case.
    std::vector<std::vector<std::string>> lines = {
        {"analyze"},           {"analyze", "a.pdf", "extra"}, {"sanitize", "a.pdf"},
        {"sanitize", "a", "b", "c"}, {"number", "a.pdf"},    {"number", "a", "b", "c"},
        {"watermark", "a", "b"}, {"watermark", "a", "b", "c", "d"}, {"images", "out.pdf"},
        {"images"},            {"export-scans", "a.pdf"},    {"export-scans", "a", "b", "c"},
        {"Analyze", "a.pdf"},
    };
    for (auto& args : lines) {
        Outcome r = cli(dir, args);
        // Several rows share a command word, so the argument count is printed to tell them apart.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
    }
}

TEST(ConsoleDocuments, AnalyzePrintsIndentedJson) {
    TestFolder dir;
    write_document(dir / "in.pdf");
    Outcome r = cli(dir, {"analyze", "in.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole text is compared, which fixes the order of the keys, the indent of two spaces and
    // the final newline. The size comes from the file system because the generated file has no
    // fixed length.
    EXPECT_EQ(r.out, "{\n"
                     "  \"pages\": 2,\n"
                     "  \"bytes\": " + std::to_string(fs::file_size(dir / "in.pdf")) + ",\n"
                     "  \"encrypted\": false,\n"
                     "  \"images\": 1,\n"
                     "  \"annotations\": 0,\n"
                     "  \"attachments\": 0,\n"
                     "  \"hasJavascript\": false,\n"
                     "  \"metadataFields\": 0\n"
                     "}\n");

    write_text(dir / "note.pdf", "not a pdf");
    Outcome note = cli(dir, {"analyze", "note.pdf"});
    EXPECT_EQ(note.status, 1);
    EXPECT_EQ(note.out, "");
    EXPECT_FALSE(note.err.empty());
    EXPECT_EQ(note.err.find('|'), std::string::npos) << note.err;
}

// No password can be given on the command line: a user password stops every
// command, an owner password alone stops none.
TEST(ConsoleDocuments, EncryptedInputs) {
    TestFolder dir;
    write_document(dir / "locked.pdf", PdfEncryption{"pw", "owner"});
    write_document(dir / "owner.pdf", PdfEncryption{"", "owner"});
    std::vector<std::vector<std::string>> commands = {
        {"analyze"}, {"sanitize", "out.pdf"}, {"number", "out.pdf"}, {"watermark", "out.pdf", "DRAFT"},
        {"export-scans", "scans"},
    };
    for (auto command : commands) {
        // The input is slipped in behind the command word: {"watermark", "out.pdf", "DRAFT"}
        // becomes watermark, locked.pdf, out.pdf, DRAFT. It therefore sits at index 1, where the
        // second run swaps it for owner.pdf.
        std::vector<std::string> args = {command[0], "locked.pdf"};
        args.insert(args.end(), command.begin() + 1, command.end());
        Outcome locked = cli(dir, args);
        EXPECT_EQ(locked.status, 1) << command[0];
        EXPECT_EQ(locked.err, "Password required\n") << command[0];
        EXPECT_EQ(locked.out, "");
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
        EXPECT_FALSE(fs::exists(dir / "scans"));

        args[1] = "owner.pdf";
        Outcome owner = cli(dir, args);
        EXPECT_EQ(owner.status, 0) << command[0] << ": " << owner.err;
        EXPECT_EQ(owner.err, "");
        // The size is tested first because `analyze` stands alone in its row and has no
        // command[1].
        if (command.size() > 1 && command[1] == "out.pdf") {
            EXPECT_TRUE(qpdf_check(dir / "out.pdf")) << command[0];
            // The short DRAFT leaves the sampled area untouched; the longer text of the next test
            // crosses the box, so this check would not hold for it.
            EXPECT_TRUE(box_intact(render_page(dir / "out.pdf", 1, 72))) << command[0];
            // Removed so that the next command's locked run can again prove that it made no
            // output; the same goes for the scans folder below.
            fs::remove(dir / "out.pdf");
        }
        fs::remove_all(dir / "scans");
    }
    // A file that opens without a password is reported as not encrypted, even though it was saved
    // with an owner password.
    EXPECT_NE(cli(dir, {"analyze", "owner.pdf"}).out.find("\"encrypted\": false,"), std::string::npos);
}

TEST(ConsoleDocuments, NumberAndWatermarkShowOnThePage) {
    TestFolder dir;
    write_document(dir / "in.pdf");
    Outcome numbered = cli(dir, {"number", "in.pdf", "numbered.pdf"});
    EXPECT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(numbered.out + numbered.err, "");
    // The numbered file is the input, so the pages checked below must carry both marks. The run
    // also has to make the folder `sub`, and to accept blanks around the text.
    Outcome marked = cli(dir, {"watermark", "numbered.pdf", "sub/marked.pdf", " CONFIDENTIAL "});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out + marked.err, "");
    ASSERT_TRUE(qpdf_check(dir / "sub/marked.pdf"));
    for (int number : {1, 2}) {
        RenderedPage page = render_page(dir / "sub/marked.pdf", number, 144);
        ASSERT_GT(page.image.width, 0u);
        // The two tests cannot both accept a pixel: this one ends below 160 and the next begins
        // above 170. Watermark pixels are thus never counted as part of a page number.
        auto grey = [](int r, int g, int b) { return r < 160 && r == g && g == b; };
        auto light = [](int r, int g, int b) { return r > 170 && r < 200 && r == g && g == b; };
        EXPECT_GT(page.count(36, 20, 56, 32, grey), 20u) << "number on page " << number;
        EXPECT_GT(page.count(150, 300, 330, 480, light), 1000u) << "watermark on page " << number;
        if (number == 1) {
            // The watermark crosses the box; the rest of it stays black.
            EXPECT_GT(page.count(310, 510, 490, 590, dark), page.count(310, 510, 490, 590, light) * 3);
        } else {
            EXPECT_GT(page.count(100, 100, 300, 400, dark), 1000u) << "the scan";
        }
    }

    // The last letter is two bytes in UTF-8, both outside ASCII, so the text is refused for its
    // characters although its length is well within 120.
    Outcome refused = cli(dir, {"watermark", "in.pdf", "x.pdf", "caf\xC3\xA9"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Watermark must contain 1-120 ASCII characters\n");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST(ConsoleDocuments, SanitizeRemovesScripts) {
    TestFolder dir;
    // The script hangs on the catalog's OpenAction, which a viewer would run on opening the file.
    write_text(dir / "in.pdf",
               handmade_pdf({"<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert(1)) >> >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                            "/Info << /Author (me) >>"));
    // Shows first that the analysis sees this script, without which the `false` after sanitizing
    // would prove nothing.
    EXPECT_NE(cli(dir, {"analyze", "in.pdf"}).out.find("\"hasJavascript\": true"), std::string::npos);
    Outcome r = cli(dir, {"sanitize", "in.pdf", "clean.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(qpdf_check(dir / "clean.pdf"));
    EXPECT_GT(render_page(dir / "clean.pdf", 1, 36).image.width, 0u);
    EXPECT_NE(cli(dir, {"analyze", "clean.pdf"}).out.find("\"hasJavascript\": false"), std::string::npos);
    // The raw bytes are searched as well, because an object that nothing refers to any more could
    // still carry the script text.
    EXPECT_EQ(read_bytes(dir / "clean.pdf").find("app.alert"), std::string::npos);
}

TEST(ConsoleDocuments, ImagesMakeOnePageEachInOrder) {
    TestFolder dir;
    // The names are given against alphabetical order, so b.png on page 1 shows that the order of
    // the arguments decides.
    write_text(dir / "b.png", *encode_png(two_colour(80, 40)));
    write_text(dir / "a.jpg", *encode_jpeg(text_scan_like(20, 60, false), 90));
    Outcome r = cli(dir, {"images", "out.pdf", "b.png", "a.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    ASSERT_TRUE(qpdf_check(dir / "out.pdf"));
    EXPECT_EQ(count_pages(dir / "out.pdf"), 2u);
    RenderedPage first = render_page(dir / "out.pdf", 1, 144);
    // At 144 dots per inch a point is 2 pixels. A width of 80 therefore means a page 40 points
    // wide, with each image pixel rendered as one pixel.
    EXPECT_EQ(first.image.width, 80u);
    EXPECT_EQ(first.image.height, 40u);
    EXPECT_EQ(render_page(dir / "out.pdf", 2, 144).image.width, 20u);

    // The first image is sound and only the second is missing, so the failure comes after usable
    // input; even so, neither the output nor its partial file may remain.
    Outcome missing = cli(dir, {"images", "bad.pdf", "b.png", "missing.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "missing.png: No such file or directory (os error 2)\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(fs::exists(dir / "bad.pdf"));
    EXPECT_FALSE(fs::exists(dir / "bad.pdf.part"));
}

// A JPEG of more scans than any encoder writes is refused, by its name.
TEST(ConsoleDocuments, ImagesRefuseAJpegOfTooManyScans) {
    TestFolder dir;
    const PixelImage image = gray_photo_like(64, 64, true);
    write_text(dir / "fine.jpg", progressive_jpeg(image, MAX_JPEG_SCANS));
    write_text(dir / "many.jpg", progressive_jpeg(image, 200));
    // The limit itself is still accepted; only a count above it is refused.
    EXPECT_EQ(cli(dir, {"images", "fine.pdf", "fine.jpg"}).status, 0);
    // The sound file comes first, so the name in the message must be that of the offending image
    // and not simply the first argument.
    Outcome r = cli(dir, {"images", "out.pdf", "fine.jpg", "many.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "many.jpg: JPEG has too many scans (more than 100)\n");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

TEST(ConsoleDocuments, ExportScansPrintsEachPath) {
    TestFolder dir;
    PdfFactory f;
    f.add_image_page(f.add_image(text_scan_like(40, 50, true), ImageEncoding::DCT, 90), 300, 400);
    // The page without an image in the middle leaves a gap: the files are named after pages 1 and
    // 3, not numbered 1 and 2.
    f.add_page(BOX);
    f.add_image_page(f.add_image(text_scan_like(30, 50, false), ImageEncoding::Flate), 300, 400);
    f.save(dir / "scan.pdf");
    Outcome r = cli(dir, {"export-scans", "scan.pdf", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "out/scan-page-1.png\nout/scan-page-3.png\n");
    // The width of 30 identifies the image of page 3, as the one on page 1 is 40 wide; it also
    // shows that an image stored with Flate is exported like a JPEG.
    EXPECT_EQ(decode_png(read_bytes(dir / "out/scan-page-3.png"))->width, 30u);

    PdfFactory vector_only;
    vector_only.add_page(BOX);
    vector_only.save(dir / "vector.pdf");
    // Finding nothing to export is a failure with status 1, not an empty success.
    Outcome none = cli(dir, {"export-scans", "vector.pdf", "out2"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "No directly extractable scanned page images were found\n");
    EXPECT_EQ(none.out, "");
}
