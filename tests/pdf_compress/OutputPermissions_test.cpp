// Every file written from a document is as private as what it was made from.
#include <gtest/gtest.h>

#include <functional>

#include "Compression.h"
#include "FileModes.h"
#include "ImagesToPDF.h"
#include "Merge.h"
#include "Organize.h"
#include "PNG.h"
#include "PageNumbers.h"
#include "PdfFactory.h"
#include "Sanitize.h"
#include "ScannedImageExport.h"
#include "Split.h"
#include "TargetSize.h"
#include "TestFolder.h"
#include "Watermark.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;

// A writer of outputs: given an open input and a private one (the tools with
// one input take the private one), it answers the files it wrote.
struct Writer {
    const char* name;
    bool images;  // its inputs are images, not PDFs
    // The out argument is a folder, and the writer picks the file names inside it. The returned
    // list decides which files get their permissions checked, so a writer must name each file it
    // makes.
    std::function<Result<Paths>(const fs::path& open, const fs::path& closed, const fs::path& out)> run;
};

// Turns the result of a tool that writes a single file into the list a Writer returns, passing an
// error on unchanged.
Result<Paths> one(Result<void> done, const fs::path& out) {
    if (!done) return fail(done.error());
    return Paths{out};
}

// The test runs each entry against all permission cases, so a further tool is covered by adding it
// here.
const Writer WRITERS[] = {
    {"compress", false,
     [](auto&, auto& in, auto& out) -> Result<Paths> {
         auto stats = compress_document(in, out / "c.pdf", profile_settings("balanced"), nullptr, std::nullopt, false);
         if (!stats) return fail(stats.error());
         return Paths{out / "c.pdf"};
     }},
    {"target", false,
     [](auto&, auto& in, auto& out) -> Result<Paths> {
         auto stats = compress_to_target(in, out / "t.pdf", 1, std::nullopt, false);
         if (!stats) return fail(stats.error());
         return Paths{out / "t.pdf"};
     }},
    {"number", false, [](auto&, auto& in, auto& out) { return one(number_pages(in, out / "n.pdf", {}), out / "n.pdf"); }},
    {"watermark", false,
     [](auto&, auto& in, auto& out) { return one(watermark_pages(in, out / "w.pdf", "Draft", {}), out / "w.pdf"); }},
    {"sanitize", false,
     [](auto&, auto& in, auto& out) { return one(sanitize_document(in, out / "s.pdf", {}), out / "s.pdf"); }},
    {"organize", false,
     [](auto&, auto& in, auto& out) { return one(organize_pages(in, out / "o.pdf", {1}, {}, {}), out / "o.pdf"); }},
    {"split", false, [](auto&, auto& in, auto& out) { return split_document(in, out, {{1}, {1}}, {}); }},
    {"merge", false,
     [](auto& open, auto& in, auto& out) { return one(merge_documents({open, in}, out / "m.pdf", {}), out / "m.pdf"); }},
    {"images", true,
     [](auto& open, auto& in, auto& out) { return one(images_to_pdf({open, in}, out / "i.pdf"), out / "i.pdf"); }},
    {"export", false, [](auto&, auto& in, auto& out) { return export_scanned_images(in, out, {}); }},
};

}  // namespace

TEST(OutputPermissions, EveryWriterGivesTheInputsBitsWithinTheUmask) {
    TestFolder dir;
    write_photo_pdf(dir / "open.pdf", 300, 200);
    write_photo_pdf(dir / "closed.pdf", 300, 200);
    write_text(dir / "open.png", *encode_png(photo_like(40, 30)));
    write_text(dir / "closed.png", *encode_png(photo_like(40, 30, 2)));
    // Set explicitly because a newly created file gets its mode cut by the current umask, whereas
    // a permission change does not.
    fs::permissions(dir / "open.pdf", static_cast<fs::perms>(0666));
    fs::permissions(dir / "open.png", static_cast<fs::perms>(0666));
    for (const Writer& writer : WRITERS) {
        const fs::path open = dir / (writer.images ? "open.png" : "open.pdf");
        const fs::path closed = dir / (writer.images ? "closed.png" : "closed.pdf");
        for (const PermissionCase& c : PERMISSION_CASES) {
            SCOPED_TRACE(std::string(writer.name) + " input " + std::to_string(c.input) + " umask " +
                         std::to_string(c.umask));
            // Starting from an empty folder means the writer creates its files anew, so bits from
            // an earlier case cannot be mistaken for its own.
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            fs::permissions(closed, static_cast<fs::perms>(c.input));
            // Declared after the folder is made, so the case's umask affects what the writer
            // creates but not the folder, and it goes out of scope before the next round.
            ScopedUmask mask(c.umask);
            auto written = writer.run(open, closed, dir / "out");
            ASSERT_TRUE(written) << written.error();
            // With an empty list the loop below would check nothing and the case would pass.
            ASSERT_FALSE(written->empty());
            for (const auto& path : *written) EXPECT_EQ(permission_bits(path), static_cast<int>(c.output)) << path;
        }
    }
}
