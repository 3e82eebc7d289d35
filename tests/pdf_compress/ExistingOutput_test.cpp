// Every tool that writes one PDF can be told to keep a file that is at its
// output path already: the save then fails instead of replacing it.
#include <gtest/gtest.h>

#include <functional>

#include "ImagesToPDF.h"
#include "Merge.h"
#include "Organize.h"
#include "PageNumbers.h"
#include "Sanitize.h"
#include "TargetSize.h"
#include "ToolFixtures.h"
#include "Watermark.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

// Runs each tool three times: with Keep on a taken path, with Keep on a free path, and with
// Replace on the taken path. The middle run shows that Keep refuses because of the existing file
// and not for some other reason.
TEST(ExistingOutput, KeepLeavesAFileAtTheOutputPathAlone) {
    TestFolder dir;
    const fs::path in = dir / "in.pdf";
    write_labelled_pdf(in, 2);
    write_text(dir / "a.png", *encode_png(photo_like(20, 10)));
    const auto keep = ExistingOutput::Keep;
    struct Case {
        std::string tool;
        // One signature for all tools, so the loop below can drive them alike; inputs and other
        // options are fixed in each lambda.
        std::function<Result<void>(const fs::path&, ExistingOutput)> run;
    } cases[] = {
        {"number", [&](auto& out, auto existing) { return number_pages(in, out, std::nullopt, existing); }},
        {"watermark", [&](auto& out, auto existing) { return watermark_pages(in, out, "A", std::nullopt, existing); }},
        {"sanitize", [&](auto& out, auto existing) { return sanitize_document(in, out, std::nullopt, existing); }},
        {"images", [&](auto& out, auto existing) { return images_to_pdf({dir / "a.png"}, out, existing); }},
        {"organize", [&](auto& out, auto existing) { return organize_pages(in, out, {2}, {}, std::nullopt, existing); }},
        {"merge", [&](auto& out, auto existing) { return merge_documents({in, in}, out, {}, existing); }},
        {"target",
         [&](auto& out, auto existing) {
             auto stats = compress_to_target(in, out, 1 << 20, std::nullopt, false, existing);
             // The statistics are dropped to fit that signature, but the error text is passed on
             // because the loop compares it exactly.
             return stats ? Result<void>() : fail(stats.error());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const fs::path out = dir / (c.tool + ".pdf");
        write_text(out, "mine");
        auto kept = c.run(out, keep);
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error(), "File exists (os error 17)");
        EXPECT_EQ(read_bytes(out), "mine");
        ASSERT_TRUE(c.run(dir / (c.tool + "-free.pdf"), keep));
        ASSERT_TRUE(c.run(out, ExistingOutput::Replace));
        // The text "mine" is not a PDF, so a page count above zero shows that the file was really
        // replaced.
        EXPECT_GT(count_pages(out), 0u);
    }
    // Only inputs and outputs remain: no temporary or candidate file.
    std::size_t files = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir.path())) ++files;
    // Two inputs, in.pdf and a.png, plus two outputs for each of the seven tools make 16; a
    // leftover file in the folder would raise the count.
    EXPECT_EQ(files, 2 + 2 * std::size(cases));
}
