// Every PDF the document tools write passes the structural check and renders,
// for inputs shaped like files found in the wild.
#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "Merge.h"
#include "Organize.h"
#include "Split.h"
#include "TargetSize.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

namespace {

// `password` becomes the user password and the owner password is fixed. The copy uses AES, permits
// everything the flags cover and encrypts the metadata too.
void write_encrypted_copy(const fs::path& from, const fs::path& to, const std::string& password) {
    QPDF pdf;
    load_pdf(pdf, from);
    QPDFWriter writer(pdf, to.c_str());
    writer.setR4EncryptionParametersInsecure(password.c_str(), "owner", true, true, true, true, true, true,
                                             qpdf_r3p_full, true, true);
    // Most plain objects go into object streams, which are themselves encrypted, so a tool has to
    // decrypt before it can even find them.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
}

struct Input {
    fs::path path;
    std::optional<std::string> password;
};

}  // namespace

TEST(ToolOutputs, AreSoundForRealWorldShapedInputs) {
    TestFolder dir;
    write_shaped_pdf(dir / "shaped.pdf");
    write_encrypted_copy(dir / "shaped.pdf", dir / "locked.pdf", "secret");
    PdfFactory streams;
    for (int i = 0; i < 5; ++i) streams.add_image_page(streams.add_image(photo_like(120, 90, i + 1)), 300, 200);
    streams.save(dir / "objstm.pdf", std::nullopt, true);
    // Every tool call below runs on each entry, so each needs at least five pages: organizing asks
    // for page 5 and splitting covers 1 to 5.
    const Input inputs[] = {{dir / "shaped.pdf", std::nullopt}, {dir / "locked.pdf", "secret"},
                            {dir / "objstm.pdf", std::nullopt}};

    for (auto& input : inputs) {
        SCOPED_TRACE(input.path.filename().string());
        const fs::path out = dir / ("out-" + input.path.stem().string());
        std::vector<fs::path> written;

        // Page 5 comes first and pages 2 and 4 are dropped, so the output must be sound without
        // them.
        ASSERT_TRUE(organize_pages(input.path, out / "organized.pdf", {5, 1, 3}, {{1, 90}, {3, -90}}, input.password));
        written.push_back(out / "organized.pdf");
        // The parts are checked under the paths the call returns, so the test assumes nothing
        // about how they are named.
        auto parts = split_document(input.path, out, {{1, 2}, {3, 4, 5}}, input.password);
        ASSERT_TRUE(parts) << parts.error();
        written.insert(written.end(), parts->begin(), parts->end());
        // One password is given for two inputs; the second needs none. In the first round both
        // inputs are the same file.
        ASSERT_TRUE(merge_documents({input.path, dir / "shaped.pdf"}, out / "merged.pdf", {input.password}));
        written.push_back(out / "merged.pdf");
        ASSERT_TRUE(compress_to_target(input.path, out / "target.pdf", 1, input.password, false));
        written.push_back(out / "target.pdf");

        for (auto& path : written) {
            expect_sound_pdf(path);
            // The password only opens the input: what is made from locked.pdf must come out
            // unencrypted.
            EXPECT_FALSE(is_encrypted(path));
        }
    }
}

// The link on page 1 and the outline item lead to page 3; once page 3 is in
// the output they lead to the output's page 3.
TEST(ToolOutputs, PageDestinationsFollowTheirPages) {
    TestFolder dir;
    write_shaped_pdf(dir / "shaped.pdf");
    // Input page 3 becomes pages[0] and input page 1, which carries the link, becomes pages[1], so
    // both destinations have to change position.
    ASSERT_TRUE(organize_pages(dir / "shaped.pdf", dir / "out.pdf", {3, 1}, {}, std::nullopt));
    QPDF pdf;
    load_pdf(pdf, dir / "out.pdf");
    auto pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    auto link = pages[1].getKey("/Annots").getArrayItem(0);
    // Comparing object numbers demands the very page in the output's page tree; a stray copy of
    // page 3 would fail.
    EXPECT_EQ(link.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjGen());
    auto outline = pdf.getRoot().getKey("/Outlines").getKey("/First");
    EXPECT_EQ(outline.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjGen());
}
