// Scanned-page image export.
#include "ScannedImageExport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "FileSizeLimit.h"
#include "Image.h"
#include "PNG.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Pages drawing one image of the given size each; 0 x 0 is a page without image.
void write_scan(const fs::path& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes,
                const std::optional<PdfEncryption>& encryption = std::nullopt) {
    // The saved file carries one page per entry in sizes, in that order, so the position in the
    // list plus one is the page number the exported names are checked against.
    PdfFactory f;
    for (auto [w, h] : sizes) {
        // Width alone decides: a pair with w == 0 gives a page that paints a small black
        // rectangle, so the page has content but no image. Otherwise the image fills a 500 x 700
        // page, whatever its own pixel size.
        if (w == 0) f.add_page("0 0 0 rg 0 0 10 10 re f");
        else f.add_image_page(f.add_image(text_scan_like(w, h, true), ImageEncoding::DCT, 90), 500, 700);
    }
    f.save(path, encryption);
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (auto& p : paths) out.push_back(p.filename().string());
    return out;
}

// Counts the direct entries, subfolders included; the braces stand for the end iterator. The
// iterator throws when the folder does not exist, so callers make sure of the folder first.
std::size_t files_in(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), {}); }

}  // namespace

TEST(ExportScannedImages, OnePngPerPageNamedByPageNumber) {
    TestFolder dir;
    // The middle page has no image, so the export must skip it and still count it: the second
    // image belongs to page 3, not page 2.
    write_scan(dir / "scan.pdf", {{60, 80}, {0, 0}, {70, 90}});
    // Neither out nor out/deeper exists yet, so the export has to create both levels.
    auto first = export_scanned_images(dir / "scan.pdf", dir / "out/deeper", std::nullopt);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(names(*first), (std::vector<std::string>{"scan-page-1.png", "scan-page-3.png"}));
    EXPECT_EQ((*first)[0].parent_path(), dir / "out/deeper");
    // The second path is page 3. Its PNG must have the pixel size of the embedded image, 70 x 90,
    // and not the 500 x 700 of the page it is drawn on.
    auto png = decode_png(read_bytes((*first)[1]));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 70u);
    EXPECT_EQ(png->height, 90u);
    EXPECT_EQ(png->kind, PixelKind::Gray);

    // The same export again finds both plain names taken. Each file then gets its own number
    // behind the page number, and the files of the first run are left in place.
    auto second = export_scanned_images(dir / "scan.pdf", dir / "out/deeper", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second), (std::vector<std::string>{"scan-page-1-2.png", "scan-page-3-2.png"}));
}

// The largest image is the page's scan; when it cannot be taken directly the
// page is skipped, even if a smaller image could be.
TEST(ExportScannedImages, TakesTheLargestImageOnly) {
    TestFolder dir;
    PdfFactory f;
    QPDFObjectHandle logo = f.add_image(two_colour(20, 20), ImageEncoding::Flate);
    QPDFObjectHandle scan = f.add_image(text_scan_like(100, 120, false), ImageEncoding::DCT, 90);
    // The logo is drawn first and is also listed first, so an export that took the first image it
    // met would return 20 pixels of width instead of 100.
    f.add_page("q 20 0 0 20 0 0 cm /Logo Do Q q 500 0 0 700 0 0 cm /Scan Do Q", {{"Logo", logo}, {"Scan", scan}});
    QPDFObjectHandle masked = f.add_image(text_scan_like(100, 120, false), ImageEncoding::DCT, 90);
    // The soft mask is the one thing that sets this page's scan apart from the scan on page 1, so
    // it is what makes page 2 drop out.
    masked.getDict().replaceKey("/SMask", f.add_image(text_scan_like(100, 120, true), ImageEncoding::Flate));
    f.add_page("q 20 0 0 20 0 0 cm /Logo Do Q q 500 0 0 700 0 0 cm /Scan Do Q", {{"Logo", logo}, {"Scan", masked}});
    f.save(dir / "mixed.pdf");
    auto written = export_scanned_images(dir / "mixed.pdf", dir / "out", std::nullopt);
    ASSERT_TRUE(written) << written.error();
    // A fallback to the logo on page 2 would show up here as a second name, mixed-page-2.png.
    EXPECT_EQ(names(*written), std::vector<std::string>{"mixed-page-1.png"});
    EXPECT_EQ(decode_png(read_bytes(written->at(0)))->width, 100u);
}

TEST(ExportScannedImages, NothingToExport) {
    TestFolder dir;
    write_scan(dir / "vector.pdf", {{0, 0}});
    // The document opens without trouble and has no image on its single page. That counts as an
    // error, not as an empty list, but the output folder has been created by then and stays behind
    // empty.
    auto result = export_scanned_images(dir / "vector.pdf", dir / "out", std::nullopt);
    EXPECT_EQ(result.error(), "unsupported_pages|No directly extractable scanned page images were found");
    EXPECT_TRUE(fs::is_directory(dir / "out"));
    EXPECT_EQ(files_in(dir / "out"), 0u);
}

TEST(ExportScannedImages, StemThatIsNotUtf8) {
    TestFolder dir;
    // The byte 0xFF cannot occur in UTF-8, so the stem cannot be used for the output names. The
    // export falls back to the stem "document" instead of failing.
    const fs::path input = dir / "scan\xFF.pdf";
    write_scan(input, {{30, 30}});
    auto written = export_scanned_images(input, dir / "out", std::nullopt);
    ASSERT_TRUE(written);
    EXPECT_EQ(names(*written), std::vector<std::string>{"document-page-1.png"});
}

TEST(ExportScannedImages, Passwords) {
    TestFolder dir;
    // The first password is the one needed to open the file, the second the owner's. With an empty
    // first password, owner.pdf is encrypted but opens without asking.
    write_scan(dir / "locked.pdf", {{30, 30}}, PdfEncryption{"pw", "owner"});
    write_scan(dir / "owner.pdf", {{30, 30}}, PdfEncryption{"", "owner"});
    EXPECT_EQ(export_scanned_images(dir / "locked.pdf", dir / "out", std::nullopt).error(),
              "encrypted_pdf|Password required");
    // A missing password is reported before the output folder is made. This has to be checked
    // ahead of the two exports below, which succeed and create the folder.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_TRUE(export_scanned_images(dir / "locked.pdf", dir / "out", "pw"));
    EXPECT_TRUE(export_scanned_images(dir / "owner.pdf", dir / "out", std::nullopt));
}

// Files are created exclusively: a link left at the plain name is neither
// followed nor replaced.
TEST(ExportScannedImages, NeverWritesThroughALink) {
    TestFolder dir;
    write_scan(dir / "scan.pdf", {{30, 30}});
    fs::create_directories(dir / "out");
    // The link dangles, since elsewhere.png does not exist. An existence test follows links and
    // would call the name free, and a plain create would then make elsewhere.png; only exclusive
    // creation sees the name as taken.
    fs::create_symlink(dir / "elsewhere.png", dir / "out/scan-page-1.png");
    auto written = export_scanned_images(dir / "scan.pdf", dir / "out", std::nullopt);
    ASSERT_TRUE(written);
    EXPECT_EQ(names(*written), std::vector<std::string>{"scan-page-1-2.png"});
    EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
}

namespace {

// A small page, then one whose PNG is larger than 64 KiB.
void write_small_then_large_scan(const fs::path& path) {
    PdfFactory f;
    // The first page has to stay well below the limit used by the tests, so that it is complete on
    // disk when the second page fails.
    f.add_image_page(f.add_image(two_colour(40, 40), ImageEncoding::Flate), 100, 100);
    f.add_image_page(f.add_image(photo_like(400, 400), ImageEncoding::Flate), 100, 100);
    f.save(path);
}

// Only the exact error counts as a pass; os error 27 is EFBIG on Linux. The caller sees just a
// bool, so another outcome is printed to stderr to show what happened instead.
bool fails_too_large(const fs::path& input, const fs::path& folder) {
    auto result = export_scanned_images(input, folder, std::nullopt);
    if (!result && result.error() == "image_error|File too large (os error 27)") return true;
    std::fprintf(stderr, "%s\n", result ? "exported" : result.error().c_str());
    return false;
}

}  // namespace

// A write that fails half-way (here: a file-size limit) removes the partial
// file and the pages written before it.
TEST(ExportScannedImages, AFailedWriteLeavesNoFiles) {
    TestFolder dir;
    write_small_then_large_scan(dir / "scan.pdf");
    fs::create_directories(dir / "out");
    EXPECT_TRUE(run_with_file_size_limit(64 * 1024, [&] { return fails_too_large(dir / "scan.pdf", dir / "out"); }));
    // Zero entries covers both files: the finished first page and the second one that stopped at
    // 65536 bytes.
    EXPECT_EQ(files_in(dir / "out"), 0u);
}

// A file moved over a page written earlier, before a later page fails, is
// not that page: it stays.
TEST(ExportScannedImages, AFileMovedOverAWrittenPageStaysWhenALaterPageFails) {
    TestFolder dir;
    write_small_then_large_scan(dir / "scan.pdf");
    fs::create_directories(dir / "out");
    write_text(dir / "mine.png", "the user's own picture");
    // Swap names the file to move and the path it lands on, here the finished first page. A
    // cleanup that went by path alone would then delete the user's picture.
    EXPECT_TRUE(run_with_file_size_limit(64 * 1024, [&] { return fails_too_large(dir / "scan.pdf", dir / "out"); },
                                         Swap{dir / "mine.png", dir / "out/scan-page-1.png"}));
    EXPECT_EQ(read_bytes(dir / "out/scan-page-1.png"), "the user's own picture");
    // The one entry is the moved picture, so the partial second page has been removed as usual.
    EXPECT_EQ(files_in(dir / "out"), 1u);
}

// An image drawn on several pages is taken once: its later pages get the same
// PNG, copied from the first page's file. One that cannot be taken is tried once.
TEST(ExportScannedImages, AnImageDrawnOnManyPagesIsTakenOnce) {
    TestFolder dir;
    PdfFactory f;
    QPDFObjectHandle shared = f.add_image(text_scan_like(60, 80, true), ImageEncoding::Flate);
    QPDFObjectHandle other = f.add_image(text_scan_like(70, 90, true), ImageEncoding::DCT, 90);
    QPDFObjectHandle masked = f.add_image(text_scan_like(90, 90, false), ImageEncoding::DCT, 90);
    masked.getDict().replaceKey("/SMask", f.add_image(text_scan_like(90, 90, true), ImageEncoding::Flate));
    // The same handle on several pages means one image object in the file. Pages 1, 3 and 6 share
    // one image, page 2 has its own, and pages 4 and 5 share the one that cannot be taken.
    for (auto image : {shared, other, shared, masked, masked, shared}) f.add_image_page(image, 500, 700);
    f.save(dir / "scan.pdf");

    // The counter keeps running across exports, including those of other tests in the same
    // process, so only the difference is meaningful.
    const std::uint64_t before = image_extractions();
    auto written = export_scanned_images(dir / "scan.pdf", dir / "out", std::nullopt);
    ASSERT_TRUE(written) << written.error();
    // Six pages, three images: shared, other and masked count once each, the failed attempt on
    // masked included.
    EXPECT_EQ(image_extractions() - before, 3u);
    EXPECT_EQ(names(*written), (std::vector<std::string>{"scan-page-1.png", "scan-page-2.png", "scan-page-3.png",
                                                          "scan-page-6.png"}));
    const std::string first = read_bytes(dir / "out/scan-page-1.png");
    EXPECT_EQ(decode_png(first)->width, 60u);
    EXPECT_EQ(read_bytes(dir / "out/scan-page-3.png"), first);
    EXPECT_EQ(read_bytes(dir / "out/scan-page-6.png"), first);
    // Page 2 lies between two uses of the shared image, so its width of 70 shows that reuse goes
    // by image and not by whatever was written last.
    EXPECT_EQ(decode_png(read_bytes(dir / "out/scan-page-2.png"))->width, 70u);
}
