/*
 * Checks loading a PDF, opening it with a password and joining its page content. The file tests
 * write a document into a TestFolder, pass its path to load_document or open_document, and compare
 * the error, a code and a message split by a bar. load_document takes no password; its encrypted
 * flag tells whether one is still needed. The last test works on a page in memory.
 */
#include "Document.h"

#include <gtest/gtest.h>

#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

void write_encrypted(const std::filesystem::path& path, const std::string& user, const std::string& owner) {
    PdfFactory factory;
    factory.add_page("q Q\n");
    factory.save(path, PdfEncryption{user, owner});
}

}  // namespace

TEST(LoadDocument, RefusesWhatIsNotAPdf) {
    TestFolder dir;
    write_text(dir / "note.pdf", "hello, this is not a PDF");
    auto missing = load_document(dir / "absent.pdf");
    ASSERT_FALSE(missing);
    // rfind with position 0 can match only at the start, so this tests the code in front of the
    // bar and leaves the message free.
    EXPECT_EQ(missing.error().rfind("invalid_pdf|", 0), 0u);
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
    auto text = load_document(dir / "note.pdf");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().rfind("invalid_pdf|", 0), 0u);
}

TEST(LoadDocument, TidiesTheTrailerEncryptEntry) {
    TestFolder dir;
    struct Case {
        std::string trailer;
        std::string expected_error;  // empty: loads as unencrypted
    } cases[] = {
        {"/Encrypt null", ""},
        {"/Encrypt 42", "invalid_pdf|Invalid encryption dictionary"},
        {"/Encrypt 9 0 R", "invalid_pdf|Invalid encryption dictionary"},
    };
    // Every case overwrites the same t.pdf, so the trailer is named in each failure message to
    // tell the cases apart.
    for (auto& c : cases) {
        write_text(dir / "t.pdf", handmade_pdf(one_page_objects(), c.trailer));
        auto doc = load_document(dir / "t.pdf");
        if (c.expected_error.empty()) {
            ASSERT_TRUE(doc) << c.trailer << ": " << doc.error();
            EXPECT_FALSE(doc->encrypted);
        } else {
            ASSERT_FALSE(doc) << c.trailer;
            EXPECT_EQ(doc.error(), c.expected_error) << c.trailer;
        }
    }
}

TEST(OpenDocument, PasswordRules) {
    TestFolder dir;
    write_encrypted(dir / "user.pdf", "secret", "owner");
    write_encrypted(dir / "owner-only.pdf", "", "owner");
    PdfFactory plain;
    plain.add_page("q Q\n");
    plain.save(dir / "plain.pdf");

    // No password and an empty one give the same error; only a non-empty password that fails is
    // reported as wrong.
    EXPECT_EQ(open_document(dir / "user.pdf", std::nullopt).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(open_document(dir / "user.pdf", "").error(), "encrypted_pdf|Password required");
    EXPECT_EQ(open_document(dir / "user.pdf", "nope").error(), "wrong_password|Incorrect PDF password");
    auto opened = open_document(dir / "user.pdf", "secret");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(page_count_of(*opened->pdf), 1u);
    EXPECT_TRUE(open_document(dir / "user.pdf", "owner"));

    // With an empty user password the file opens without asking, so it counts as not encrypted
    // although it was saved with encryption.
    auto owner_only = load_document(dir / "owner-only.pdf");
    ASSERT_TRUE(owner_only);
    EXPECT_FALSE(owner_only->encrypted);
    EXPECT_TRUE(open_document(dir / "owner-only.pdf", std::nullopt));
    EXPECT_TRUE(open_document(dir / "plain.pdf", "whatever"));
}

TEST(OpenDocument, InlineEncryptionDictionaryCountsAsEncrypted) {
    TestFolder dir;
    PdfFactory factory;
    factory.add_page("q Q\n");
    std::string bytes = factory.bytes(PdfEncryption{"", "owner"});
    // Move the encryption dictionary from its object into the trailer.
    auto ref = bytes.find("/Encrypt ");
    ASSERT_NE(ref, std::string::npos);
    auto ref_end = bytes.find(" R", ref);
    // "/Encrypt " is 9 characters long, so ref + 9 is the first digit of the object number:
    // "/Encrypt 7 0 R" gives "7".
    std::string number = bytes.substr(ref + 9, bytes.find(' ', ref + 9) - (ref + 9));
    // The leading line feed keeps object 7 from matching inside "17 0 obj".
    auto obj = bytes.find("\n" + number + " 0 obj");
    ASSERT_NE(obj, std::string::npos);
    auto dict_start = bytes.find("<<", obj);
    auto dict_end = bytes.find("endobj", dict_start);
    std::string dict = bytes.substr(dict_start, dict_end - dict_start);
    // Replaces the whole reference, "7 0 R" in that example; the + 2 takes in the " R" that
    // ref_end points at.
    bytes.replace(ref + 9, ref_end + 2 - (ref + 9), dict);
    write_text(dir / "inline.pdf", bytes);

    auto doc = load_document(dir / "inline.pdf");
    ASSERT_TRUE(doc) << doc.error();
    // The user password is empty here too, yet the inline dictionary makes the file ask for one,
    // unlike owner-only.pdf above.
    EXPECT_TRUE(doc->encrypted);
    EXPECT_EQ(open_document(dir / "inline.pdf", std::nullopt).error(), "encrypted_pdf|Password required");
}

TEST(PageContent, JoinsStreamsWithALineFeed) {
    PdfFactory factory;
    QPDFObjectHandle page = factory.add_page("q");
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newStream(&factory.pdf(), "q 1 0 0 1 0 0 cm"),
                                     QPDFObjectHandle::newStream(&factory.pdf(), "Q")}));
    // Without the line feed the two streams would run together as "cmQ", a single unknown
    // operator.
    EXPECT_EQ(page_content(page), "q 1 0 0 1 0 0 cm\nQ");
}
