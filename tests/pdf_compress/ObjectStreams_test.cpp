#include "ObjectStreams.h"

#include <gtest/gtest.h>

#include <functional>

#include "AddressSpace.h"
#include "Analysis.h"
#include "Compression.h"
#include "Document.h"
#include "Merge.h"
#include "PageNumbers.h"
#include "PagePreview.h"
#include "PdfFactory.h"
#include "Save.h"
#include "ScannedImageExport.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// One page; the catalog refers to a string kept in a compressed object stream
// that decodes to `decoded` bytes in all (the string and its small header).
std::string string_in_object_stream(std::uint64_t decoded) {
    const std::string framing = "5 0\n()";  // the stream's index of its one object, and the parentheses
    return object_stream_pdf({"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                             "(", 'A', decoded - framing.size(), ")");
}

template <typename T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

std::string refusal() { return "invalid_pdf|Object stream 4 decodes to more than 32 MiB"; }

}  // namespace

TEST(ObjectStreams, TheLimitIsOnTheDecodedSize) {
    TestFolder dir;
    struct Case {
        std::uint64_t decoded;
        bool loads;
    } cases[] = {{MAX_OBJECT_STREAM_BYTES, true}, {MAX_OBJECT_STREAM_BYTES + 1, false}};
    for (auto& c : cases) {
        const std::string pdf = string_in_object_stream(c.decoded);
        EXPECT_LT(pdf.size(), 100u * 1024) << c.decoded;
        write_text(dir / "in.pdf", pdf);
        EXPECT_EQ(error_of(load_document(dir / "in.pdf")), c.loads ? "" : refusal()) << c.decoded;
    }
}

// Every reader refuses the file before the object model decodes the stream:
// each runs with far less address space than decoding it would take.
TEST(ObjectStreams, EveryReaderRefusesAStreamThatDecodesTooLarge) {
    TestFolder dir;
    const fs::path input = dir / "bomb.pdf";
    write_text(input, string_in_object_stream(MAX_OBJECT_STREAM_BYTES + (8u << 20)));
    const fs::path out = dir / "out.pdf";
    struct Case {
        const char* reader;
        std::function<std::string()> run;  // the error text, or "" on success
    } cases[] = {
        {"compress",
         [&] {
             return error_of(
                 compress_document(input, out, profile_settings("balanced"), nullptr, std::nullopt, false));
         }},
        {"page count", [&] { return error_of(page_count(input, std::nullopt)); }},
        {"previews", [&] { return error_of(page_previews(input, std::nullopt, 80)); }},
        {"analysis", [&] { return error_of(analyze_document(input, std::nullopt)); }},
        {"numbering", [&] { return error_of(number_pages(input, out, std::nullopt)); }},
        {"merge", [&] { return error_of(merge_documents({input, input}, out, {})); }},
        {"scan export", [&] { return error_of(export_scanned_images(input, dir / "pages", std::nullopt)); }},
    };
    for (auto& c : cases) {
        fs::remove(out);
        EXPECT_TRUE(within_address_space(24u << 20, [&] { return c.run() == refusal(); })) << c.reader;
        EXPECT_FALSE(fs::exists(out)) << c.reader;
    }
}

// The stream of an encrypted file can be measured only once the password has
// opened it; a refusal then is no wrong password.
TEST(ObjectStreams, AnEncryptedFileIsCheckedOnceOpened) {
    TestFolder dir;
    {
        PdfFactory f;
        f.add_page("q Q\n");
        f.pdf().getRoot().replaceKey(
            "/Extra", f.pdf().makeIndirectObject(QPDFObjectHandle::newString(std::string(40u << 20, 'A'))));
        f.save(dir / "in.pdf", PdfEncryption{"user", "owner"}, true);
    }
    const std::string error = error_of(open_document(dir / "in.pdf", "user"));
    EXPECT_EQ(error.rfind("invalid_pdf|Object stream ", 0), 0u) << error;
    EXPECT_EQ(error_of(compress_document(dir / "in.pdf", dir / "out.pdf", profile_settings("balanced"), nullptr,
                                         "user", false)),
              error);
}
