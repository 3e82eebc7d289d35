/*
 * Checks that a document is written to a ".part" file next to its target and takes the target's
 * name only when the write has succeeded. Most tests save a small one-page document and then look
 * at three things: the result, the target and the part file. To act in the middle of a save, a
 * test gives the page a content stream whose bytes come from a callback, which the writer runs
 * once the part file exists. The last tests cover page counting and the PNG round trip.
 */
#include "Save.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>

#include "PNG.h"
#include "PdfFactory.h"
#include "TemporaryFiles.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The document is moved out of the local result, which is dereferenced without a check, so the
// handmade objects must always load.
Document one_page_document() {
    auto doc = load_document_bytes(handmade_pdf(one_page_objects()), "memory");
    return std::move(*doc);
}

// Page content whose bytes are made while the save writes: `during_write`
// runs then, once, with the temporary file already created.
class ContentDuringWrite : public QPDFObjectHandle::StreamDataProvider {
  public:
    explicit ContentDuringWrite(std::function<void()> during_write) : during_write_(std::move(during_write)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        // The exchange empties the member before the callback runs, so if the writer asks for the
        // data again it gets the same bytes without the side effect. An empty function is skipped.
        if (during_write_) std::exchange(during_write_, nullptr)();
        pipeline->writeString("0 0 10 10 re f\n");
        // qpdf requires a provider to call finish() on the pipeline once its data is written.
        pipeline->finish();
    }

  private:
    std::function<void()> during_write_;
};

// The callback runs later, inside the save, so whatever it captures by reference must still be
// alive then.
Document document_calling_back(std::function<void()> during_write) {
    Document doc = one_page_document();
    QPDF& pdf = *doc.pdf;
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf);
    // The two nulls stand for the filter and its parameters: the provider's bytes are plain, not
    // compressed. The stream shares ownership of the provider, so it outlives this function.
    content.replaceStreamData(std::make_shared<ContentDuringWrite>(std::move(during_write)),
                              QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    // The page must refer to the new stream, since objects nothing refers to are not written and
    // the callback would never run.
    page.replaceKey("/Contents", content);
    return doc;
}

}  // namespace

// Only the last extension goes: "scan.final.pdf" keeps ".final", a name without an extension gains
// ".pdf.part", and "A.PDF" ends up with a lower-case ".pdf".
TEST(TemporaryPartPath, ReplacesTheLastExtension) {
    std::pair<const char*, const char*> cases[] = {
        {"/out/report.pdf", "/out/report.pdf.part"},
        {"/out/report", "/out/report.pdf.part"},
        {"/out/scan.final.pdf", "/out/scan.final.pdf.part"},
        {"/out/A.PDF", "/out/A.pdf.part"},
    };
    for (auto [output, part] : cases) EXPECT_EQ(temporary_part_path(output), part) << output;
}

TEST(SaveDocumentAtomically, WritesThroughAPartFile) {
    TestFolder dir;
    // None of the folders a, b and c exist yet, so the save has to create them.
    auto target = dir / "a/b/c/out.pdf";
    ASSERT_TRUE(save_document_atomically(one_page_document(), target));
    EXPECT_EQ(count_pages(target), 1u);
    EXPECT_FALSE(std::filesystem::exists(temporary_part_path(target)));

    // An existing file is replaced, unless the caller asks to keep it.
    write_text(dir / "taken.pdf", "mine");
    // With Keep, an occupied target makes the save fail, and the part file has to be gone
    // afterwards as well.
    auto kept = save_document_atomically(one_page_document(), dir / "taken.pdf", ExistingOutput::Keep);
    EXPECT_FALSE(kept);
    EXPECT_EQ(read_bytes(dir / "taken.pdf"), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir / "taken.pdf.part"));
    ASSERT_TRUE(save_document_atomically(one_page_document(), dir / "taken.pdf"));
    EXPECT_EQ(count_pages(dir / "taken.pdf"), 1u);
}

// The rename replaces a link at the output path, not the file it points to.
TEST(SaveDocumentAtomically, ALinkAtTheOutputIsReplacedNotFollowed) {
    TestFolder dir;
    write_text(dir / "victim.txt", "the user's own file");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "out.pdf");
    ASSERT_TRUE(save_document_atomically(one_page_document(), dir / "out.pdf"));
    // is_symlink looks at the path itself. The page count below would follow a link, so it could
    // not show this on its own.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.pdf"));
    EXPECT_EQ(count_pages(dir / "out.pdf"), 1u);
    EXPECT_EQ(read_bytes(dir / "victim.txt"), "the user's own file");
}

// Someone who may write into the output folder swaps the ".part" for a link
// to another PDF while the document is written: the check reads the file that
// was written, and the link is neither moved into place nor removed.
TEST(SaveDocumentAtomically, APartSwappedMeanwhileIsNotDelivered) {
    TestFolder dir;
    const std::filesystem::path output = dir / "out.pdf", part = temporary_part_path(output);
    // The other file is a valid one-page PDF, so a check that merely opened the part path again
    // would accept it.
    write_text(dir / "other.pdf", handmade_pdf(one_page_objects()));
    const std::string other = read_bytes(dir / "other.pdf");
    auto saved = save_document_atomically(document_calling_back([&] {
                                              // create_symlink fails if the path is taken, so the
                                              // real part file has to be removed first.
                                              std::filesystem::remove(part);
                                              std::filesystem::create_symlink(dir / "other.pdf", part);
                                          }),
                                          output);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The file being written was replaced by another file");
    // symlink_status does not follow links, so even a link with a missing target would count as
    // something at the output.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(output)));
    EXPECT_TRUE(std::filesystem::is_symlink(part));
    EXPECT_EQ(read_bytes(dir / "other.pdf"), other);
}

// The program ends at once while the save writes (its window was closed and
// the wait for running work is over): the part file goes with it.
TEST(SaveDocumentAtomically, ThePartGoesWhenTheProgramMustEndMeanwhile) {
    TestFolder dir;
    const std::filesystem::path output = dir / "out.pdf";
    // The callback deletes the part file while it is being written, which works only because the
    // save marks it as a temporary. The save must then report failure.
    auto saved = save_document_atomically(document_calling_back([] { remove_marked_temporaries(); }), output);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(temporary_part_path(output)));
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(SaveDocumentAtomically, AStalePartFileIsNeverTouched) {
    TestFolder dir;
    write_text(dir / "out.pdf.part", "left by an earlier run");
    auto saved = save_document_atomically(one_page_document(), dir / "out.pdf");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind("Cannot reserve temporary output: ", 0), 0u);
    // Error 17 is EEXIST: the part file is created only if nothing has that name, so a leftover
    // stops the save instead of being overwritten.
    EXPECT_NE(saved.error().find("(os error 17)"), std::string::npos) << saved.error();
    EXPECT_EQ(read_bytes(dir / "out.pdf.part"), "left by an earlier run");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(SaveDocumentAtomically, DropsObjectsNothingRefersTo) {
    TestFolder dir;
    auto objects = one_page_objects();
    // The font is appended after the page's objects and nothing points to it, so its name in the
    // output would mean that it was written.
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto doc = load_document_bytes(handmade_pdf(objects), "memory");
    ASSERT_TRUE(save_document_atomically(std::move(*doc), dir / "out.pdf"));
    EXPECT_EQ(read_bytes(dir / "out.pdf").find("Helvetica"), std::string::npos);
}

TEST(PageCount, CountsAndPasswords) {
    TestFolder dir;
    PdfFactory f;
    f.add_page("q Q");
    f.add_page("q Q");
    f.save(dir / "two.pdf");
    f.save(dir / "locked.pdf", PdfEncryption{"pw", "owner"});
    write_text(dir / "none.pdf", handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    EXPECT_EQ(*page_count(dir / "two.pdf", std::nullopt), 2u);
    // A document without pages is a success with the count 0, not an error.
    EXPECT_EQ(*page_count(dir / "none.pdf", std::nullopt), 0u);
    EXPECT_EQ(page_count(dir / "locked.pdf", std::nullopt).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(*page_count(dir / "locked.pdf", "pw"), 2u);
}

TEST(PngCodec, RoundTripKeepsKindAndPixels) {
    for (PixelKind kind : {PixelKind::Gray, PixelKind::GrayAlpha, PixelKind::RGB, PixelKind::RGBA}) {
        PixelImage image{5, 3, kind, {}};
        // The image has 5 x 3 = 15 pixels, so 15 bytes for Gray and 60 for RGBA. The values step
        // by 7 and wrap at 256 (i = 37 gives 259, stored as 3), so neighbouring bytes differ and
        // swapped channels show up.
        for (std::size_t i = 0; i < 15u * channels_of(kind); ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 7));
        auto png = encode_png(image);
        ASSERT_TRUE(png);
        auto back = decode_png(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(back->pixels, image.pixels);
    }
    EXPECT_FALSE(decode_png("definitely not a png"));
}
