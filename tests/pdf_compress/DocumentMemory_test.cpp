// Every reader of a document works within its memory budget, whatever path
// the file takes to make the object model build more than it holds: each
// hostile file ends with the out-of-memory error, nothing is written, and the
// same file made small is read as any other.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "Analysis.h"
#include "Compression.h"
#include "HostileDocuments.h"
#include "MemoryBudget.h"
#include "Merge.h"
#include "Organize.h"
#include "PageNumbers.h"
#include "PagePreview.h"
#include "PdfFactory.h"
#include "Sanitize.h"
#include "Save.h"
#include "ScannedImageExport.h"
#include "Split.h"
#include "TargetSize.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1u << 20;
// Small, so that the tests stay small; the files below pass it many times over.
constexpr std::uint64_t BUDGET = 32 * MiB;

template <typename T>
Result<void> done(const Result<T>& result) {
    if (result) return {};
    return fail(result.error());
}

// The code of an error text; "" for success.
std::string code_of(const Result<void>& result) {
    if (result) return "";
    const auto bar = result.error().find('|');
    return bar == std::string::npos ? "processing_error" : result.error().substr(0, bar);
}

// The files under `folder`.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

struct Reader {
    const char* name;
    std::function<Result<void>(const fs::path& input, const fs::path& out)> run;
    // Reads every object of the file, not only what its pages need.
    bool reads_everything = true;
    // Fails on a file without scanned pages.
    bool needs_scans = false;
};

std::vector<Reader> every_reader() {
    const auto balanced = profile_settings("balanced");
    return {
        {"compress",
         [=](const fs::path& in, const fs::path& out) {
             return done(compress_document(in, out / "out.pdf", balanced, nullptr, std::nullopt, false));
         }},
        {"target size",
         [](const fs::path& in, const fs::path& out) {
             return done(compress_to_target(in, out / "out.pdf", 1, std::nullopt, false));
         }},
        {"page count", [](const fs::path& in, const fs::path&) { return done(page_count(in, std::nullopt)); }, false},
        {"previews", [](const fs::path& in, const fs::path&) { return done(page_previews(in, std::nullopt, 80)); },
         false},
        {"analysis", [](const fs::path& in, const fs::path&) { return done(analyze_document(in, std::nullopt)); }},
        {"numbering",
         [](const fs::path& in, const fs::path& out) { return number_pages(in, out / "out.pdf", std::nullopt); }},
        {"privacy copy",
         [](const fs::path& in, const fs::path& out) { return sanitize_document(in, out / "out.pdf", std::nullopt); }},
        {"organize",
         [](const fs::path& in, const fs::path& out) {
             return organize_pages(in, out / "out.pdf", {1}, {}, std::nullopt);
         }},
        {"split",
         [](const fs::path& in, const fs::path& out) {
             return done(split_document(in, out / "parts", {{1}}, std::nullopt));
         }},
        {"merge", [](const fs::path& in, const fs::path& out) { return merge_documents({in, in}, out / "out.pdf", {}); }},
        {"scan export",
         [](const fs::path& in, const fs::path& out) {
             return done(export_scanned_images(in, out / "pages", std::nullopt));
         },
         false, true},
    };
}

struct Hostile {
    const char* name;
    std::function<std::string(std::uint64_t size)> make;
    std::uint64_t large, small;  // sizes of the one large body
    std::string small_code;      // what the readers make of it small
    bool read_while_loading;     // else only where every object is read
};

}  // namespace

TEST(DocumentMemory, EveryReaderEndsWithinItsBudget) {
    const Hostile files[] = {
        {"cross-reference stream deflated twice", xref_stream_bomb, 128 * MiB, 64 * 1024, "", true},
        {"/Encrypt kept in an object stream", encrypt_in_object_stream, 128 * MiB, 4096, "encrypted_pdf", true},
        {"earlier section's /Length kept in an object stream", xref_length_in_object_stream, 128 * MiB, 4096, "",
         true},
        {"an object stream of many integers", [](std::uint64_t n) { return many_values_in_object_streams(n, "0 "); },
         1'000'000, 1000, "", false},
        {"three streams of integers, each within the object-stream limits",
         [](std::uint64_t n) { return many_values_in_object_streams(n, "0 ", 3); }, 400'000, 1000, "", false},
        {"empty arrays beside the catalog in one object stream",
         [](std::uint64_t n) { return many_values_in_object_streams(n, "[]", 1, true); }, 1'000'000, 1000, "",
         true},
    };
    const auto readers = every_reader();
    for (const auto& file : files) {
        TestFolder dir;
        for (const bool large : {true, false}) {
            const std::uint64_t size = large ? file.large : file.small;
            const std::string pdf = file.make(size);
            EXPECT_LT(pdf.size(), 300u * 1024) << file.name;
            write_text(dir / "in.pdf", pdf);
            for (const auto& reader : readers) {
                const std::string where = std::string(file.name) + ", " + reader.name + (large ? ", large" : ", small");
                std::string expected = file.small_code;
                if (large && (file.read_while_loading || reader.reads_everything)) expected = "out_of_memory";
                else if (reader.needs_scans && expected.empty()) expected = "unsupported_pages";
                const fs::path out = dir / "out";
                fs::remove_all(out);
                fs::create_directories(out);
                MemoryBudgetScope scope(BUDGET);
                const auto result = within_memory_budget([&] { return reader.run(dir / "in.pdf", out); }, BUDGET);
                EXPECT_EQ(code_of(result), expected) << where << ": " << (result ? "" : result.error());
                EXPECT_LE(scope.peak(), BUDGET + 24 * MiB) << where;
                // The engine leaves its output to its caller, as any failure does.
                if (!result && std::string(reader.name) != "compress")
                    EXPECT_EQ(files_in(out), std::vector<std::string>{}) << where;
            }
        }
    }
}

// A large sound document needs more than the floor: the budget grows with
// every input the work opens, so a merge of two such files succeeds where the
// floor alone would refuse it.
TEST(DocumentMemory, TheBudgetGrowsWithTheInputs) {
    TestFolder dir;
    std::vector<fs::path> inputs = {dir / "a.pdf", dir / "b.pdf"};
    for (const auto& input : inputs) {
        PdfFactory f;
        QPDFObjectHandle page = f.add_page("");
        QPDFObjectHandle many = QPDFObjectHandle::newArray();
        for (int i = 0; i < 20'000; ++i)
            many.appendItem(f.pdf().makeIndirectObject(
                QPDFObjectHandle::parse("<< /N " + std::to_string(i) + " /Text (an entry of the page) >>")));
        page.replaceKey("/Extra", many);
        f.save(input);
    }
    for (const std::uint64_t multiple : {std::uint64_t{0}, INPUT_MEMORY_MULTIPLE}) {
        fs::remove(dir / "out.pdf");
        MemoryBudgetScope scope(8 * MiB, multiple);
        Result<void> merged = merge_documents(inputs, dir / "out.pdf", {});
        if (scope.exceeded()) merged = fail(scope.error_text());
        if (multiple == 0) {
            EXPECT_EQ(code_of(merged), "out_of_memory");
        } else {
            EXPECT_TRUE(merged) << merged.error();
            EXPECT_GT(scope.peak(), 8 * MiB);
            EXPECT_EQ(count_pages(dir / "out.pdf"), 2u);
        }
    }
}

namespace {

// Colours that change smoothly, row by row in bands: a large image that
// takes little room stored.
PixelImage smooth(std::uint32_t width, std::uint32_t height) {
    PixelImage image{width, height, PixelKind::RGB, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y / 16 * 16 * 255 / height);
            p[2] = static_cast<std::uint8_t>(255 - x * 255 / width);
        }
    return image;
}

}  // namespace

// An image whose work does not fit what the budget has left is kept as it
// is, whatever reads it, and the document goes on; its other image, which
// fits, comes out as it does without a budget.
TEST(DocumentMemory, AnImageThatDoesNotFitIsKeptAsItIs) {
    const PixelImage large = smooth(3000, 3000), small = photo_like(300, 200);
    const auto balanced = profile_settings("balanced");
    for (const auto encoding : {ImageEncoding::DCT, ImageEncoding::Flate}) {
        const std::string kind = encoding == ImageEncoding::DCT ? "JPEG" : "Flate";
        TestFolder dir;
        PdfFactory f;
        f.add_image_page(f.add_image(large, encoding), 200, 200);
        f.add_image_page(f.add_image(small, encoding), 150, 100);
        f.save(dir / "in.pdf");
        const auto stored = page_image_bytes(dir / "in.pdf");
        auto free = compress_document(dir / "in.pdf", dir / "free.pdf", balanced, nullptr, std::nullopt, false);
        ASSERT_TRUE(free) << kind << ": " << free.error();
        EXPECT_EQ(free->images_recompressed, 2u) << kind;
        const auto unbounded_previews = page_previews(dir / "in.pdf", std::nullopt, 2);

        MemoryBudgetScope scope(24 * MiB, 0);
        auto stats = compress_document(dir / "in.pdf", dir / "out.pdf", balanced, nullptr, std::nullopt, false);
        ASSERT_TRUE(stats) << kind << ": " << stats.error();
        EXPECT_EQ(stats->images_recompressed, 1u) << kind;
        auto images = page_image_bytes(dir / "out.pdf");
        EXPECT_EQ(images[0], stored[0]) << kind;
        EXPECT_EQ(images[1], page_image_bytes(dir / "free.pdf")[1]) << kind;

        auto target = compress_to_target(dir / "in.pdf", dir / "target.pdf", 1, std::nullopt, false);
        ASSERT_TRUE(target) << kind << ": " << target.error();
        EXPECT_EQ(page_image_bytes(dir / "target.pdf")[0], stored[0]) << kind;

        auto previews = page_previews(dir / "in.pdf", std::nullopt, 2);
        ASSERT_TRUE(previews) << kind << ": " << previews.error();
        EXPECT_FALSE((*previews)[0].image_data_url) << kind;
        EXPECT_EQ((*previews)[1].image_data_url, (*unbounded_previews)[1].image_data_url) << kind;

        auto pages = export_scanned_images(dir / "in.pdf", dir / "pages", std::nullopt);
        ASSERT_TRUE(pages) << kind << ": " << pages.error();
        EXPECT_EQ(*pages, std::vector<fs::path>{dir / "pages" / "in-page-2.png"}) << kind;
        EXPECT_FALSE(scope.exceeded()) << kind;
    }
}

// What an image is given covers all its work, whatever reads it. From a
// budget under which the image is taken down to the first under which it is
// kept (for want of room), every budget is enough for the document: an image
// given less than its work takes would begin under some budget between the
// two, and fail the document there. (Below, the document itself no longer
// fits.)
TEST(DocumentMemory, WhatAnImageIsGivenCoversItsWork) {
    // Each reader answers whether it took the image.
    using Reader = std::function<Result<bool>(const fs::path& in, const fs::path& out)>;
    const auto balanced = profile_settings("balanced");
    const Reader compress = [&](const fs::path& in, const fs::path& out) -> Result<bool> {
        auto stats = compress_document(in, out / "out.pdf", balanced, nullptr, std::nullopt, false);
        if (!stats) return fail(stats.error());
        return stats->images_recompressed == 1;
    };
    const Reader previews = [](const fs::path& in, const fs::path&) -> Result<bool> {
        auto shown = page_previews(in, std::nullopt, 1);
        if (!shown) return fail(shown.error());
        return (*shown)[0].image_data_url.has_value();
    };
    const Reader scan_export = [](const fs::path& in, const fs::path& out) -> Result<bool> {
        fs::remove_all(out / "pages");
        auto pages = export_scanned_images(in, out / "pages", std::nullopt);
        if (code_of(done(pages)) == "unsupported_pages") return false;
        if (!pages) return fail(pages.error());
        return true;
    };
    struct Case {
        const char* name;
        std::function<QPDFObjectHandle(PdfFactory&)> image;
        double drawn;  // points, of the image's longer side
        std::vector<std::pair<const char*, Reader>> readers;
    };
    const std::vector<Case> cases = {
        {"progressive colour JPEG",
         [](PdfFactory& f) { return f.add_jpeg(progressive_jpeg(photo_like(1000, 750)), 1000, 750, false); }, 200,
         {{"compress", compress}, {"previews", previews}}},
        {"sequential grey JPEG",
         [](PdfFactory& f) { return f.add_image(gray_photo_like(1600, 1200, true), ImageEncoding::DCT); }, 200,
         {{"compress", compress}, {"scan export", scan_export}}},
        {"Flate colour", [](PdfFactory& f) { return f.add_image(photo_like(1000, 750)); }, 200,
         {{"compress", compress}, {"previews", previews}, {"scan export", scan_export}}},
        {"Flate grey at full size", [](PdfFactory& f) { return f.add_image(gray_photo_like(1500, 1000, true)); }, 750,
         {{"compress", compress}}},
    };
    for (const auto& c : cases) {
        TestFolder dir;
        PdfFactory f;
        f.add_image_page(c.image(f), c.drawn, c.drawn * 3 / 4);
        f.save(dir / "in.pdf");
        for (const auto& [name, reader] : c.readers) {
            // A MiB at a time until the image is kept, then in eighths over
            // the last MiB, just where an image given too little would fail.
            bool taken = false, kept = false;
            std::uint64_t step = MiB;
            for (std::uint64_t floor = 16 * MiB; floor > step && !kept; floor -= step) {
                MemoryBudgetScope scope(floor, 0);
                auto answer = within_memory_budget([&] { return reader(dir / "in.pdf", dir.path()); });
                const std::string where = std::string(c.name) + ", " + name + ", " + std::to_string(floor >> 10) + " KiB";
                if (!answer || scope.exceeded()) {
                    ADD_FAILURE() << where << ": " << (answer ? "over the budget" : answer.error());
                    break;
                }
                if (*answer) {
                    taken = true;
                } else if (step == MiB) {
                    floor += step, step = MiB / 8;
                } else {
                    kept = true;
                }
            }
            EXPECT_TRUE(taken) << c.name << ", " << name;
            EXPECT_TRUE(kept) << c.name << ", " << name;
        }
    }
}

// The densest real manuals are mostly link annotations kept in object
// streams: the object model holds up to some 130 bytes of heap for each byte
// of such a file, and a merge of the file with itself, which counts it once,
// up to some 330. This one, of 1.5 MB, takes about 300 to merge with itself;
// its budget still holds it.
TEST(DocumentMemory, ADenseManualMergedWithItselfFitsItsBudget) {
    TestFolder dir;
    const fs::path manual = dir / "manual.pdf";
    {
        PdfFactory f;
        std::mt19937 random(3);
        std::uniform_int_distribution<int> coordinate(40'000, 560'000), target(1, 99'999), letter('a', 'z');
        // Coordinates in thousandths and named destinations, as TeX writes them.
        auto number = [&] {
            const int value = coordinate(random);
            return std::to_string(value / 1000) + "." + std::to_string(value % 1000);
        };
        for (int p = 0; p < 100; ++p) {
            // A page of text: kilobytes in the file, and little in the object model.
            std::string text(13'000, ' ');
            for (char& c : text) c = static_cast<char>(letter(random));
            QPDFObjectHandle page = f.add_page("BT 72 700 Td (" + text + ") Tj ET");
            QPDFObjectHandle links = QPDFObjectHandle::newArray();
            for (int i = 0; i < 200; ++i)
                links.appendItem(f.pdf().makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Annot /Subtype /Link /Border [0 0 0] /H /I /C [1 0 0] /Rect [" + number() + " " +
                    number() + " " + number() + " " + number() + "] /A << /S /GoTo /D (item." +
                    std::to_string(target(random)) + ") >> >>")));
            page.replaceKey("/Annots", links);
        }
        f.save(manual, std::nullopt, true);
    }
    MemoryBudgetScope scope(16 * MiB);
    Result<void> merged = merge_documents({manual, manual}, dir / "out.pdf", {});
    if (scope.exceeded()) merged = fail(scope.error_text());
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(count_pages(dir / "out.pdf"), 200u);
}

// The object model's writer ends the program when an allocation is refused
// inside it. Whatever the budget, a save either succeeds or fails with the
// out-of-memory error, and the program goes on.
TEST(DocumentMemory, NoBudgetEndsTheProgramWhileTheDocumentIsWritten) {
    TestFolder dir;
    {
        // A page whose content is a megabyte of stored stream: the writer
        // holds it whole while it writes it.
        PdfFactory f;
        std::string content;
        for (int i = 0; content.size() < (2u << 20); ++i) content += std::to_string(i * 7919 % 10007) + " 0 m\n";
        f.add_page(content);
        f.save(dir / "in.pdf");
    }
    const auto balanced = profile_settings("balanced");
    for (std::uint64_t budget = 1 * MiB; budget <= 6 * MiB; budget += 128 * 1024) {
        for (const bool numbering : {false, true}) {
            MemoryBudgetScope scope(budget, 0);
            Result<void> saved = numbering ? number_pages(dir / "in.pdf", dir / "out.pdf", std::nullopt)
                                           : done(compress_document(dir / "in.pdf", dir / "out.pdf", balanced,
                                                                    nullptr, std::nullopt, false));
            if (scope.exceeded()) saved = fail(scope.error_text());
            EXPECT_TRUE(saved || code_of(saved) == "out_of_memory") << budget << ": " << saved.error();
        }
    }
}
