#include "JPEG.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "MemoryBudget.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

// The decoder's own buffers count against the work's budget: a JPEG that
// needs more than is left is declined (the image stays as it is), and the
// work goes on, its budget kept.
TEST(JPEG, ADecoderThatWouldPassTheBudgetDeclines) {
    const PixelImage photo = photo_like(3000, 3000);
    const std::string progressive = progressive_jpeg(photo);
    const std::string sequential = *encode_jpeg(photo, 80);
    {
        MemoryBudgetScope scope(64u << 20);
        auto declined = decode_jpeg(progressive);
        ASSERT_FALSE(declined);
        EXPECT_EQ(declined.error(), "JPEG image too large for the memory left");
        auto decoded = decode_jpeg(sequential);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 3000u);
        EXPECT_FALSE(scope.exceeded());
    }
    auto unbounded = decode_jpeg(progressive);
    ASSERT_TRUE(unbounded) << unbounded.error();
    EXPECT_EQ(unbounded->height, 3000u);
}

// Real encoders write 10 scans (6 for grey); the decoder walks the whole
// image once a scan, so it counts them as they arrive and gives up on the
// first past the limit, never reading the rest.
TEST(JPEG, AFileOfTooManyScansIsRefusedAsTheyArrive) {
    const PixelImage gray = gray_photo_like(64, 64, true);
    const PixelImage colour = photo_like(64, 64);
    struct Case {
        const PixelImage& image;
        int scans;
    };
    for (const Case& c : {Case{gray, 0}, Case{colour, 0}, Case{gray, MAX_JPEG_SCANS}, Case{colour, MAX_JPEG_SCANS},
                          Case{gray, MAX_JPEG_SCANS + 1}, Case{colour, 200}, Case{gray, 600}}) {
        const std::string where = std::to_string(c.scans) + " scans of " + (is_gray(c.image) ? "grey" : "colour");
        int last_scan = 0;
        JpegScanHook hook([&](int scan) { last_scan = scan; });
        auto decoded = decode_jpeg(progressive_jpeg(c.image, c.scans));
        if (c.scans <= MAX_JPEG_SCANS) {
            ASSERT_TRUE(decoded) << where << ": " << decoded.error();
            EXPECT_EQ(decoded->width, 64u) << where;
            EXPECT_EQ(last_scan, c.scans == 0 ? (is_gray(c.image) ? 6 : 10) : c.scans) << where;
        } else {
            ASSERT_FALSE(decoded) << where;
            EXPECT_EQ(decoded.error(), "JPEG has too many scans (more than 100)") << where;
            EXPECT_EQ(last_scan, MAX_JPEG_SCANS + 1) << where;
        }
    }
}

// A decode looks at the cancel flag as each scan arrives and as its rows come
// out: set in the third scan of a progressive file, it ends the decode there;
// set before a sequential one, it ends it before its first row.
TEST(JPEG, ACancelledDecodeEndsAtOnce) {
    const PixelImage image = gray_photo_like(64, 64, true);
    {
        std::atomic<bool> cancel{false};
        int last_scan = 0;
        JpegScanHook hook([&](int scan) {
            last_scan = scan;
            if (scan == 3) cancel = true;
        });
        auto decoded = decode_jpeg(progressive_jpeg(image, 50), {.cancel = &cancel});
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "JPEG decoding cancelled");
        EXPECT_EQ(last_scan, 3);
    }
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(decode_jpeg(*encode_jpeg(image, 80), {.cancel = &cancelled}).error(), "JPEG decoding cancelled");
    std::atomic<bool> going_on{false};
    EXPECT_TRUE(decode_jpeg(*encode_jpeg(image, 80), {.cancel = &going_on}));
}

// The encoder gives up as soon as its output would pass what the caller
// keeps, or once cancelled; up to that it gives the bytes it gives without a
// limit. A refusal of the image is still an error.
TEST(JPEG, AnEncodingLargerThanWantedIsGivenUp) {
    for (const PixelImage& image : {photo_like(300, 200), gray_photo_like(900, 700, true)}) {
        const std::string whole = *encode_jpeg(image, 80);
        auto exact = encode_jpeg_within(image, 80, whole.size());
        ASSERT_TRUE(exact && *exact) << whole.size() << " bytes";
        EXPECT_EQ(**exact, whole);
        EXPECT_FALSE(*encode_jpeg_within(image, 80, whole.size() - 1));
        EXPECT_FALSE(*encode_jpeg_within(image, 80, 0));
        std::atomic<bool> cancel{true};
        EXPECT_FALSE(*encode_jpeg_within(image, 80, whole.size(), &cancel));
    }
    const PixelImage wide{70000, 1, PixelKind::Gray, std::vector<std::uint8_t>(70000, 128)};
    EXPECT_FALSE(encode_jpeg_within(wide, 80, 0));
    // Given up as the output passes what is wanted: no more than that is
    // ever held of an output of several megabytes.
    const PixelImage photo = photo_like(2000, 2000);
    MemoryBudgetScope scope(jpeg_encoder_bytes(2000, 3) + (3u << 20));
    auto within = encode_jpeg_within(photo, 100, 1u << 20);
    ASSERT_TRUE(within) << within.error();
    EXPECT_FALSE(*within);
    EXPECT_FALSE(scope.exceeded());
}

// The encoder writes into memory the budget counts, growing it as the output
// grows: the bytes are the library's own, however large, and an output that
// would pass the budget ends the encoding as any refused allocation does.
TEST(JPEG, TheEncodersOutputIsCountedAndExact) {
    for (auto [width, height] : {std::pair{40u, 30u}, {900u, 700u}}) {
        const PixelImage photo = photo_like(width, height);
        auto encoded = encode_jpeg(photo, 92);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(*encoded, baseline_library_jpeg(photo, 92)) << width;
    }
    const PixelImage photo = photo_like(2000, 2000);
    MemoryBudgetScope scope(4u << 20);
    EXPECT_THROW(encode_jpeg(photo, 100), std::bad_alloc);
    EXPECT_TRUE(scope.exceeded());
}

// Data that ends before the image does is refused at the first sign of it,
// not filled: a baseline file cut within its data or closed by an early end
// marker, a progressive one cut within a scan or between two. A file that
// lacks only its end marker is whole, and so is every pixel of it. Given
// leave to fill, the decoder shows a cut file as viewers do.
TEST(JPEG, DataEndingBeforeTheImageIsRefusedNotFilled) {
    const PixelImage photo = photo_like(256, 256);
    const std::string baseline = *encode_jpeg(photo, 90), progressive = progressive_jpeg(photo);
    // The scans' markers; cut in the middle of the longest scan, well past
    // its header and before the next scan's tables.
    std::vector<std::size_t> scans;
    const std::string marker = "\xFF\xDA";
    for (std::size_t at = progressive.find(marker); at != std::string::npos; at = progressive.find(marker, at + 1))
        scans.push_back(at);
    scans.push_back(progressive.size());
    std::size_t longest = 0;
    for (std::size_t i = 1; i + 1 < scans.size(); ++i)
        if (scans[i + 1] - scans[i] > scans[longest + 1] - scans[longest]) longest = i;
    auto without_end = [](const std::string& jpeg) { return jpeg.substr(0, jpeg.size() - 2); };
    struct Case {
        const char* name;
        std::string jpeg;
        bool whole;
    } cases[] = {
        {"baseline cut within its data", baseline.substr(0, baseline.size() / 3), false},
        {"baseline closed early", baseline.substr(0, baseline.size() / 3) + "\xFF\xD9", false},
        {"progressive cut within a scan", progressive.substr(0, (scans[longest] + scans[longest + 1]) / 2), false},
        {"progressive cut between scans", progressive.substr(0, scans[4]), false},
        {"baseline without its end marker", without_end(baseline), true},
        {"progressive without its end marker", without_end(progressive), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_jpeg(c.jpeg);
        if (c.whole) {
            ASSERT_TRUE(decoded) << decoded.error();
            const std::string& complete = c.name[0] == 'b' ? baseline : progressive;
            EXPECT_EQ(decoded->pixels, decode_jpeg(complete)->pixels);
            continue;
        }
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "JPEG data ends before its image does");
        auto filled = decode_jpeg(c.jpeg, {.fill_missing_data = true});
        ASSERT_TRUE(filled) << filled.error();
        EXPECT_EQ(filled->height, 256u);
    }
}
