/*
 * Runs compress_document from end to end: the tests build PDFs in a test folder, compress them
 * through one shared wrapper, then check the returned counters or error text and reopen or
 * byte-compare the written file. The expected sizes rest on the balanced profile, 160 pixels per
 * inch, while PDF content places images in points, 72 to the inch, so a drawn length in points
 * times 160/72 gives the wanted pixels. Three outcomes recur: a rewritten file, an exact copy of
 * the input, or an error, several times checked to leave no output behind. The cancellation tests
 * also use hooks that set the cancel flag from inside the work, which makes the stopping point
 * exact.
 */
#include "Compression.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "Document.h"
#include "FileSystem.h"
#include "JPEG.h"
#include "ObservedFilters.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The profile that run uses unless told otherwise. The table test below pins it to 160 DPI and
// JPEG quality 76, and the pixel sizes expected further down depend on that 160.
const CompressionSettings BALANCED = profile_settings("balanced");

// Puts the rarely used arguments last so that calls stay short. The order differs from
// compress_document, which takes the cancel flag before the password. An absent password means
// none was given, and a null cancel pointer means the call has no flag to watch.
Result<CompressionStats> run(const std::filesystem::path& in, const std::filesystem::path& out,
                             CompressionSettings settings = BALANCED, std::optional<std::string> password = {},
                             bool preserve = false, const std::atomic<bool>* cancel = nullptr) {
    return compress_document(in, out, settings, cancel, password, preserve);
}

// Needs both halves: a result can exist and still be marked encrypted, so loading alone does not
// show that the file opens without a password.
bool opens_without_password(const std::filesystem::path& path) {
    auto doc = load_document(path);
    return doc && !doc->encrypted;
}

}  // namespace

TEST(Profiles, Table) {
    auto high = profile_settings("high");
    EXPECT_EQ(high.target_dpi, 220u);
    EXPECT_EQ(high.jpeg_quality, 88);
    EXPECT_FALSE(high.auto_grayscale);
    auto smallest = profile_settings("smallest");
    EXPECT_EQ(smallest.target_dpi, 110u);
    EXPECT_EQ(smallest.jpeg_quality, 58);
    // Names match exactly, including case: "High" does not select the high profile. It gets the
    // balanced values, as do the empty and the unknown name, so a mistyped profile changes the
    // result without an error.
    for (const char* word : {"balanced", "High", "", "unknown"}) {
        auto s = profile_settings(word);
        EXPECT_EQ(s.target_dpi, 160u) << word;
        EXPECT_EQ(s.jpeg_quality, 76) << word;
        EXPECT_TRUE(s.auto_grayscale && s.auto_black_white) << word;
    }
}

TEST(CompressDocument, ShrinksALargePhotoDrawnSmall) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->images_seen, 1u);
    EXPECT_EQ(stats->images_recompressed, 1u);
    EXPECT_EQ(stats->images_downsampled, 1u);
    EXPECT_FALSE(stats->used_original);
    // The output must be smaller than a third of the input; multiplying the output size keeps the
    // comparison in whole numbers.
    EXPECT_LT(*size_of_file(dir / "out.pdf") * 3, *size_of_file(dir / "in.pdf"));
    EXPECT_EQ(count_pages(dir / "out.pdf"), 1u);
    // 3 x 2 inches at 160 DPI.
    auto doc = load_document(dir / "out.pdf");
    // Goes through the objects of the whole file, not the page's resources, so the check does not
    // depend on the name under which the page lists its image.
    for (auto& object : doc->pdf->getAllObjects())
        if (object.isStream() && object.getDict().getKey("/Subtype").isName() &&
            object.getDict().getKey("/Subtype").getName() == "/Image") {
            EXPECT_EQ(object.getDict().getKey("/Width").getIntValue(), 480);
            EXPECT_EQ(object.getDict().getKey("/Height").getIntValue(), 320);
            EXPECT_EQ(object.getDict().getKey("/Filter").getName(), "/DCTDecode");
        }
}

TEST(CompressDocument, NothingGainedGivesAnExactCopy) {
    TestFolder dir;
    PdfFactory factory;
    // A page that only saves and restores the graphics state has no image to shrink, so rewriting
    // the file gains nothing.
    factory.add_page("q Q\n");
    factory.save(dir / "in.pdf");
    // The output path is already taken, so the byte comparison below also shows that the old
    // content is fully replaced.
    write_text(dir / "out.pdf", "an older, larger file that is replaced................................");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_TRUE(stats->used_original);
    EXPECT_EQ(read_bytes(dir / "out.pdf"), read_bytes(dir / "in.pdf"));
}

TEST(CompressDocument, PasswordsAndEncryption) {
    TestFolder dir;
    // The first string is the user password, needed to open the file; the second is the owner
    // password. With an empty user password, as in the next file, anyone can open the document
    // although it is encrypted.
    write_photo_pdf(dir / "user.pdf", 1800, 1200, PdfEncryption{"secret", "owner"});
    write_photo_pdf(dir / "owner-only.pdf", 1800, 1200, PdfEncryption{"", "owner"});

    // Errors carry a code before the bar and a readable message after it. A missing password and a
    // wrong one have different codes, so a caller can tell whether to ask for the first time or
    // again.
    EXPECT_EQ(run(dir / "user.pdf", dir / "a.pdf").error(), "encrypted_pdf|This PDF is password protected");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.pdf"));
    EXPECT_EQ(run(dir / "user.pdf", dir / "a.pdf", BALANCED, "wrong").error(),
              "wrong_password|The PDF password is incorrect");

    // The last argument is the preserve flag: false writes a file that opens freely, true, as in
    // the next run, writes one that still needs the password.
    ASSERT_TRUE(run(dir / "user.pdf", dir / "plain.pdf", BALANCED, "secret", false));
    EXPECT_TRUE(opens_without_password(dir / "plain.pdf"));

    ASSERT_TRUE(run(dir / "user.pdf", dir / "kept.pdf", BALANCED, "secret", true));
    EXPECT_FALSE(opens_without_password(dir / "kept.pdf"));
    EXPECT_TRUE(open_document(dir / "kept.pdf", "secret"));
    EXPECT_LT(*size_of_file(dir / "kept.pdf"), *size_of_file(dir / "user.pdf"));

    // Preserve is on here too, but no password was given and none was needed to open the input.
    // The output then carries no encryption, unlike the kept file above.
    auto owner = run(dir / "owner-only.pdf", dir / "owner-out.pdf", BALANCED, std::nullopt, true);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_TRUE(opens_without_password(dir / "owner-out.pdf"));
    auto raw = load_document(dir / "owner-out.pdf");
    // Asks qpdf itself, independently of the encrypted flag that the helper reads.
    EXPECT_FALSE(raw->pdf->isEncrypted());
}

// Copying the input is no way out when nothing is gained here: the copy would still be locked
// although an unlocked output was asked for. So the rewritten file is kept whatever its size, and
// used_original stays false.
TEST(CompressDocument, EncryptedInputWrittenDecryptedEvenWhenLarger) {
    TestFolder dir;
    PdfFactory factory;
    factory.add_page("q Q\n");
    factory.save(dir / "user.pdf", PdfEncryption{"secret", "owner"});
    auto stats = run(dir / "user.pdf", dir / "out.pdf", BALANCED, "secret", false);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_FALSE(stats->used_original);
    EXPECT_TRUE(opens_without_password(dir / "out.pdf"));
}

TEST(CompressDocument, ImageDecisionsAndCounters) {
    TestFolder dir;
    PdfFactory f;
    // Drawn at 200 pt, which is 444 px at 160 DPI, so its 400 stored pixels are not too many. With
    // only two colours it counts as flat and must keep its Flate encoding, as checked below.
    QPDFObjectHandle flat = f.add_image(two_colour(400, 400));
    // Grey to the eye but stored with three colour channels, which is what makes it a candidate
    // for conversion to DeviceGray.
    QPDFObjectHandle grey = f.add_image(gray_photo_like(600, 600, false), ImageEncoding::DCT, 95);
    QPDFObjectHandle unused = f.add_image(photo_like(500, 500), ImageEncoding::DCT, 95);
    QPDFObjectHandle undrawn = f.add_image(photo_like(900, 600), ImageEncoding::DCT, 98);
    f.add_page("q 200 0 0 200 0 0 cm /A Do Q q 300 0 0 300 0 0 cm /B Do Q",
               {{"A", flat}, {"B", grey}, {"C", undrawn}});
    f.pdf().getTrailer().replaceKey("/Unused", unused);  // reachable only from the trailer
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    // Counts the two drawn images, the one listed in the resources but not drawn, and the one only
    // the trailer refers to: being drawn is not a condition for being seen.
    EXPECT_EQ(stats->images_seen, 4u);
    EXPECT_EQ(stats->skipped_flat, 1u);
    EXPECT_EQ(stats->grayscale_converted, 1u);
    // The grey image is drawn at 300 pt = 667 px at 160 DPI: stored at 600,
    // it is not downsampled, and neither is the image no content draws.
    EXPECT_EQ(stats->images_downsampled, 0u);
    EXPECT_GE(stats->images_recompressed, 2u);
    auto doc = load_document(dir / "out.pdf");
    QPDFObjectHandle xobjects = QPDFObjectHandle(doc->pdf->getAllPages()[0]).getKey("/Resources").getKey("/XObject");
    EXPECT_EQ(xobjects.getKey("/A").getDict().getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_EQ(xobjects.getKey("/B").getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
    // With no drawn size there is no resolution to compare with the target, so the full width has
    // to stay.
    EXPECT_EQ(xobjects.getKey("/C").getDict().getKey("/Width").getIntValue(), 900);
}

TEST(CompressDocument, RecompressesAGreyScan) {
    TestFolder dir;
    PdfFactory f;
    // A 4 x 3 inch grey photo scanned at 300 DPI, stored with Flate.
    f.add_image_page(f.add_image(gray_photo_like(1200, 900, true)), 288, 216);
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    // Flate storage alone must not make an image count as flat: this one is a photo, and JPEG
    // suits it. At 4 x 3 inches the target is 640 x 480 pixels, well below the stored 1200 x 900.
    EXPECT_EQ(stats->skipped_flat, 0u);
    EXPECT_EQ(stats->images_recompressed, 1u);
    EXPECT_EQ(stats->images_downsampled, 1u);
    EXPECT_LT(*size_of_file(dir / "out.pdf") * 2, *size_of_file(dir / "in.pdf"));
}

TEST(CompressDocument, KeepsColourSpacesAndDecodeArraysItCannotRelabel) {
    TestFolder dir;
    PdfFactory f;
    QPDFObjectHandle lab = f.add_image(photo_like(1200, 800), ImageEncoding::DCT, 98);
    // The samples now mean lightness and two colour axes. Labelling them as grey or RGB after
    // recompression would show wrong colours, so the array has to survive.
    lab.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::parse("[/Lab << /WhitePoint [0.95 1 1.09] >>]"));
    QPDFObjectHandle inverted = f.add_image(gray_photo_like(1200, 800, false), ImageEncoding::DCT, 98);
    // Two numbers per channel, here swapped so that a stored 0 shows as full brightness. The six
    // entries fit three channels only; turning the image into one grey channel would leave an
    // array that no longer matches it.
    inverted.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0]"));
    f.add_page("q 100 0 0 66 0 0 cm /L Do Q q 100 0 0 66 0 0 cm /I Do Q", {{"L", lab}, {"I", inverted}});
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->grayscale_converted + stats->black_white_converted, 0u);
    auto doc = load_document(dir / "out.pdf");
    QPDFObjectHandle xobjects = QPDFObjectHandle(doc->pdf->getAllPages()[0]).getKey("/Resources").getKey("/XObject");
    EXPECT_TRUE(xobjects.getKey("/L").getDict().getKey("/ColorSpace").isArray());
    EXPECT_EQ(xobjects.getKey("/I").getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
    EXPECT_EQ(xobjects.getKey("/I").getDict().getKey("/Decode").getArrayNItems(), 6);
}

TEST(CompressDocument, SoftMasksNeverGetBlackAndWhiteLevels) {
    TestFolder dir;
    PdfFactory f;
    // Looks like scanned text, the kind of picture black-and-white conversion is meant for. As a
    // soft mask its values are opacity, and forcing them to two levels would turn soft edges into
    // hard ones.
    QPDFObjectHandle mask = f.add_image(text_scan_like(1000, 1000, true), ImageEncoding::DCT, 95);
    QPDFObjectHandle image = f.add_image(photo_like(1000, 1000), ImageEncoding::DCT, 95);
    image.getDict().replaceKey("/SMask", mask);
    f.add_page("q 100 0 0 100 0 0 cm /I Do Q", {{"I", image}});
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->black_white_converted, 0u);
}

TEST(CompressDocument, EncoderRefusalFailsTheCall) {
    TestFolder dir;
    PdfFactory f;
    // A JPEG header stores the width in 16 bits, so 70000 pixels cannot be encoded. The page lists
    // the image without drawing it, so no drawn size exists that could bring it below the limit
    // first.
    PixelImage gradient{70000, 1, PixelKind::RGB, std::vector<std::uint8_t>(70000 * 3)};
    for (std::uint32_t x = 0; x < 70000; ++x) {
        // Red rises from 0 to 254 across the width while green falls; at x = 35000 they are 127
        // and 128. Blue steps every 40 pixels and starts again at x = 10240. The many colours set
        // it apart from the flat images that are skipped before encoding.
        gradient.pixels[x * 3] = static_cast<std::uint8_t>(x * 255 / 70000);
        gradient.pixels[x * 3 + 1] = static_cast<std::uint8_t>(255 - x * 255 / 70000);
        gradient.pixels[x * 3 + 2] = static_cast<std::uint8_t>((x / 40) % 256);
    }
    f.add_page("q Q", {{"W", f.add_image(gradient)}});
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_FALSE(stats);
    // A search limited to position 0 tests how the text starts; what follows the prefix is left
    // open.
    EXPECT_EQ(stats.error().rfind("JPEG 编码失败：", 0), 0u) << stats.error();
}

TEST(CompressDocument, CancelAndSameFile) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf", 600, 400);
    // The flag is set before the call begins, so the run has to notice it and leave no output
    // file.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(run(dir / "in.pdf", dir / "out.pdf", BALANCED, {}, false, &cancel).error(), "Compression cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    std::string before = read_bytes(dir / "in.pdf");
    EXPECT_FALSE(run(dir / "in.pdf", dir / "in.pdf"));
    // The same file spelled differently: comparing the path texts would miss it, and writing the
    // output would then destroy the input. The byte comparison below confirms that neither refused
    // call touched it.
    EXPECT_FALSE(run(dir / "in.pdf", dir / "." / "in.pdf"));
    EXPECT_EQ(read_bytes(dir / "in.pdf"), before);
}

// A JPEG of more scans than any encoder writes is kept as it is, and the
// document goes on; one just within the limit is recompressed.
TEST(CompressDocument, AJpegOfTooManyScansIsKeptAsItIs) {
    TestFolder dir;
    PdfFactory f;
    const PixelImage image = gray_photo_like(64, 64, true);
    // Exactly at the limit, so this also pins down that the limit itself is still allowed.
    const std::string within = progressive_jpeg(image, MAX_JPEG_SCANS);
    const std::string beyond = progressive_jpeg(image, 200);
    f.add_image_page(f.add_jpeg(within, 64, 64, true), 20, 20);
    f.add_image_page(f.add_jpeg(beyond, 64, 64, true), 20, 20);
    f.save(dir / "in.pdf");
    auto stats = run(dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->images_seen, 2u);
    EXPECT_EQ(stats->images_recompressed, 1u);
    const auto images = page_image_bytes(dir / "out.pdf");
    ASSERT_EQ(images.size(), 2u);
    // The first page holds the JPEG within the limit, so this relies on the images coming back in
    // page order.
    EXPECT_LT(images[0].size(), within.size());
    // Compared whole, but not printed: a failure would print kilobytes of JPEG.
    EXPECT_TRUE(images[1] == beyond) << "the image past the limit was changed";
}

// A cancel set while an image decodes ends the work in that decode, not
// after it: the decode of fifty scans stops in the third.
TEST(CompressDocument, ACancelDuringAJpegDecodeEndsTheWorkThere) {
    TestFolder dir;
    PdfFactory f;
    const PixelImage image = gray_photo_like(64, 64, true);
    f.add_image_page(f.add_jpeg(progressive_jpeg(image, 50), 64, 64, true), 20, 20);
    f.save(dir / "in.pdf");
    std::atomic<bool> cancel{false};
    int last_scan = 0;
    // Sets the flag from inside the decoder as scan 3 is reported. If decoding went on, last_scan
    // would move past 3, up to 50. The hook is declared after the variables it captures by
    // reference, so it is destroyed before them.
    JpegScanHook hook([&](int scan) {
        last_scan = scan;
        if (scan == 3) cancel = true;
    });
    EXPECT_EQ(run(dir / "in.pdf", dir / "out.pdf", BALANCED, {}, false, &cancel).error(), "Compression cancelled");
    EXPECT_EQ(last_scan, 3);
}

TEST(CompressDocument, ACancelWhileThePageContentIsReadEndsIt) {
    // The page's content is 40 MiB of spaces before it draws the photo; the
    // flag is set as the first piece of it is decoded.
    register_observed_filters();
    TestFolder dir;
    PdfFactory f;
    QPDFObjectHandle page = f.add_image_page(f.add_image(photo_like(600, 400), ImageEncoding::DCT), 216, 144);
    QPDFObjectHandle contents = page.getKey("/Contents");
    // Puts the decoded drawing commands back as the raw data of a stream that names the test's own
    // filter, so reading the page content has to go through that filter.
    contents.replaceStreamData(contents.getStreamData(), QPDFObjectHandle::newName(LONG_FILTER),
                               QPDFObjectHandle::newNull());
    QPDFWriter writer(f.pdf(), (dir / "in.pdf").c_str());
    writer.setCompressStreams(false);  // the content stays as the filter makes it
    // Keeps the writer from running the filter itself, which would store its long result in place
    // of the short stream.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    std::atomic<bool> cancel{false};
    // A global pointer through which the filter reaches this test's flag; the piece counter is
    // global too and starts from zero here.
    long_content_started = &cancel;
    long_pieces_taken = 0;
    auto stats = run(dir / "in.pdf", dir / "out.pdf", BALANCED, {}, false, &cancel);
    // Cleared before the assertions because a failing ASSERT returns at once, and the pointer
    // would then outlive the local flag it points to.
    long_content_started = nullptr;
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error(), "Compression cancelled");
    // Allows the piece that set the flag and one more, far from the whole 40 MiB: the flag must be
    // looked at between pieces, not only after the content is complete.
    EXPECT_LE(long_pieces_taken, 2u);
}

TEST(CompressDocument, BadInputsEndInAnErrorOrASoundOutput) {
    TestFolder dir;
    write_photo_pdf(dir / "good.pdf", 600, 400);
    const std::string good = read_bytes(dir / "good.pdf");
    // Damage of different depth, from no PDF at all to a well-formed file with one broken stream.
    // The garbled case overwrites 2000 bytes without changing the length, so what follows stays at
    // its old offset.
    struct Case {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "just some words\n"},
        {"header only", "%PDF-1.7\n"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbled middle", good.substr(0, good.size() / 3) + std::string(2000, '\xff') + good.substr(good.size() / 3 + 2000)},
        {"no trailer", good.substr(0, good.rfind("trailer"))},
        {"missing pages object", handmade_pdf({"<< /Type /Catalog /Pages 7 0 R >>"})},
        {"corrupt image data", [&] {
             // Only the image stream is wrong: it claims Flate but holds plain words, so the
             // trouble shows when the pixels are decoded, not when the file is opened.
             PdfFactory f;
             auto image = f.add_image(photo_like(300, 300));
             image.replaceStreamData("not deflate data at all", QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
             f.add_image_page(image, 100, 100);
             return f.bytes();
         }()},
    };
    for (auto& c : cases) {
        write_text(dir / "bad.pdf", c.bytes);
        // Without this, the output of an earlier case could pass for the result of the current
        // one.
        std::filesystem::remove(dir / "out.pdf");
        auto stats = run(dir / "bad.pdf", dir / "out.pdf");
        // Refusing the input is acceptable as long as the error says something; which error it is
        // stays open, since the cases fail in different ways.
        if (!stats) {
            EXPECT_FALSE(stats.error().empty()) << c.name;
            continue;
        }
        // A sound output: it loads strictly and lost no page.
        auto in_doc = load_document(dir / "bad.pdf");
        ASSERT_TRUE(in_doc) << c.name;
        // The expected count comes from the input as it loads after any repair, not from the
        // undamaged file, so pages already lost to the damage are not held against the compressor.
        EXPECT_EQ(count_pages(dir / "out.pdf"), page_count_of(*in_doc->pdf)) << c.name;
    }
}

TEST(CompressDocument, AnInputWithoutReadablePagesIsInvalid) {
    TestFolder dir;
    write_truncated_scan_pdf(dir / "cut.pdf");
    // Unlike the cut file, this one has an intact page tree that is simply empty. Both must give
    // the same error.
    write_text(dir / "no-pages.pdf", handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    for (const char* name : {"cut.pdf", "no-pages.pdf"}) {
        auto stats = run(dir / name, dir / "out.pdf");
        ASSERT_FALSE(stats) << name;
        EXPECT_EQ(stats.error(), "invalid_pdf|The PDF has no readable pages") << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << name;
    }
}

TEST(CompressDocument, ADamagedInputThatLostObjectsIsKeptAsItIs) {
    TestFolder dir;
    PdfFactory f;
    QPDFObjectHandle a = f.add_image(photo_like(1200, 800, 1), ImageEncoding::DCT, 95);
    QPDFObjectHandle b = f.add_image(photo_like(1200, 800, 2), ImageEncoding::DCT, 95);
    f.add_page("q 100 0 0 66 0 0 cm /A Do Q q 100 0 0 66 0 100 cm /B Do Q", {{"A", a}, {"B", b}});
    std::string bytes = f.bytes();
    // Garble the header of the second image's object: the repair cannot find it.
    std::string header = "\n" + std::to_string(b.getObjectID()) + " 0 obj";
    auto at = bytes.find(header);
    ASSERT_NE(at, std::string::npos);
    // Spares the line break and writes as many characters as it removes, so every other object
    // stays at its old offset and only this one is lost.
    bytes.replace(at + 1, header.size() - 1, std::string(header.size() - 1, '#'));
    write_text(dir / "damaged.pdf", bytes);

    auto stats = run(dir / "damaged.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    // A rewrite would contain only what the repair found and drop the second image for good. The
    // exact copy still holds its bytes, so keeping the input wins over any saving on the first
    // image.
    EXPECT_TRUE(stats->used_original);
    EXPECT_EQ(read_bytes(dir / "out.pdf"), bytes);
}
