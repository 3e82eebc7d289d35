// The privacy inspection and the privacy cleanup.
#include <gtest/gtest.h>

#include <set>

#include "Analysis.h"
#include "Document.h"
#include "ExternalCheck.h"
#include "PdfFactory.h"
#include "Sanitize.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The /Length is taken from data.size(), so the data may hold any bytes, even the three NUL bytes
// of the one-pixel image below. "hello" gives /Length 5: the newline before endstream is not
// counted. The extra text lands inside the dictionary, so it must be complete key and value pairs.
std::string stream_object(const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

// A document with everything the cleanup is about, each in an object of its own.
std::string private_pdf() {
    // An object's number is its position in this list, counting from 1: the catalog is 1, the
    // script action 9, the file attachment annotation 15, the figure's own info dictionary 20. The
    // "N 0 R" references are written by hand, so an object inserted in the middle shifts all the
    // later ones and breaks them. Add new objects at the end.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R /OpenAction 9 0 R /Metadata 10 0 R /PieceInfo << /App << "
        "/Private 1 >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] "
        "/Resources << /XObject << /Im 4 0 R /Fig 19 0 R >> >> /Contents 5 0 R /AA << /O 9 0 R >> >>",
        stream_object(std::string(3, '\0'), "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                            "/DeviceRGB /BitsPerComponent 8"),
        stream_object("q 50 0 0 50 10 10 cm /Im Do Q"),
        "<< /JavaScript 7 0 R /EmbeddedFiles 8 0 R >>",
        "<< /Names [(a) 9 0 R] >>",
        "<< /Names [(f.txt) 16 0 R] >>",
        "<< /S /JavaScript /JS (app.alert(1)) >>",
        stream_object("<x:xmpmeta>secret-xmp</x:xmpmeta>", "/Type /Metadata /Subtype /XML"),
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS 16 0 R >>",
        "<< /Type /Filespec /F (f.txt) /EF << /F 17 0 R >> >>",
        stream_object("hello", "/Type /EmbeddedFile"),
        "<< /Title (t) /Author (secret-author) /Producer (p) >>",
        // An embedded figure, with what the program that made it said about itself.
        stream_object("", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /PTEX.InfoDict 20 0 R"),
        "<< /Author (secret-figure-author) /Producer (secret-figure-producer) >>",
    };
    // Object 18 holds /Title, /Author and /Producer, which is where the expected count of three
    // metadata fields comes from. The two entries in object 20 belong to the figure and are not
    // part of that count.
    return handmade_pdf(objects, "/Info 18 0 R");
}

// One page, with extra entries in the catalog and one annotation.
std::string small_pdf(const std::string& catalog_extra, const std::string& annotation,
                      const std::string& trailer_extra = "") {
    // The annotation becomes object 4, the one the page's /Annots names. The page is object 3 and
    // has exactly four keys, a number one of the analysis cases relies on, so a key added here
    // changes that case.
    return handmade_pdf({"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>", annotation},
                        trailer_extra);
}

// Every key of every dictionary in the file, at any depth.
std::set<std::string> all_keys(QPDF& pdf) {
    // A set records only whether a key occurs, so count() on the result gives 0 or 1, not the
    // number of uses.
    std::set<std::string> keys;
    // The lambda calls itself, so it needs a named std::function captured by reference; an auto
    // variable could not be used inside its own initializer.
    std::function<void(QPDFObjectHandle)> walk = [&](QPDFObjectHandle object) {
        // A stream's keys sit in its dictionary, so it is swapped for that before the dictionary
        // test. Without this, the keys of images, forms and metadata streams would be missed.
        if (object.isStream()) object = object.getDict();
        if (object.isDictionary()) {
            for (auto& [key, value] : object.ditems()) {
                keys.insert(key);
                // Indirect values are left out because the loop over all objects reaches them on
                // their own. This also keeps the recursion finite: a page's /Parent and its
                // parent's /Kids point at each other.
                if (!value.isIndirect()) walk(value);
            }
        } else if (object.isArray()) {
            for (auto& item : object.getArrayAsVector())
                if (!item.isIndirect()) walk(item);
        }
    };
    // Only keys are gathered, so a name used as a value, as in /S /JavaScript, does not appear in
    // the set.
    for (auto& object : pdf.getAllObjects()) walk(object);
    return keys;
}

}  // namespace

TEST(AnalyzeDocument, CountsWhatTheDocumentCarries) {
    TestFolder dir;
    write_text(dir / "in.pdf", private_pdf());
    auto result = analyze_document(dir / "in.pdf", "ignored for an unencrypted file");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->pages, 1u);
    EXPECT_EQ(result->bytes, std::filesystem::file_size(dir / "in.pdf"));
    EXPECT_FALSE(result->encrypted);
    // The page has two XObjects, but the form /Fig is no image, so the count is 1.
    EXPECT_EQ(result->images, 1u);
    EXPECT_EQ(result->annotations, 1u);  // one page, whatever its array holds
    EXPECT_EQ(result->attachments, 1u);  // the Names dictionary; a /Type /Filespec is no Filespec key
    EXPECT_TRUE(result->has_javascript);
    EXPECT_EQ(result->metadata_fields, 3u);
    // Comparing the whole text fixes the key names, their order and the indentation. The byte
    // count is spliced in from the result, as it has already been checked against the file's size.
    EXPECT_EQ(analysis_json(*result).dump(2),
              "{\n  \"pages\": 1,\n  \"bytes\": " + std::to_string(result->bytes) +
                  ",\n  \"encrypted\": false,\n  \"images\": 1,\n  \"annotations\": 1,\n  \"attachments\": 1,\n"
                  "  \"hasJavascript\": true,\n  \"metadataFields\": 3\n}");
}

// Scripts and attachment lists count also in dictionaries written inside an
// object, the same places the cleanup removes them from.
TEST(AnalyzeDocument, LooksIntoInlineDictionaries) {
    const std::string plain_annot = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>";
    struct Case {
        const char* name;
        std::string pdf;
        bool javascript;
        std::uint64_t attachments, metadata;
    };
    // The expected numbers follow from the entries: empty /Names lists still count as a script and
    // one attachment list, since the keys are there. An Info dictionary written inside the trailer
    // counts 0 fields, while one given by reference counts its keys: object 3, the page, has
    // /Type, /Parent, /MediaBox and /Annots, hence 4.
    std::vector<Case> cases = {
        {"nothing", small_pdf("", plain_annot), false, 0, 0},
        {"inline Names in the catalog",
         small_pdf("/Names << /JavaScript << /Names [] >> /EmbeddedFiles << /Names [] >> >>", plain_annot), true, 1,
         0},
        {"inline action in an annotation",
         small_pdf("", "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /JavaScript /JS (x) >> >>"), true,
         0, 0},
        {"Info written inside the trailer", small_pdf("", plain_annot, "/Info << /Title (t) >>"), false, 0, 0},
        {"Info by reference", small_pdf("", plain_annot, "/Info 3 0 R"), false, 0, 4},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one case's in.pdf from being read by the next.
        TestFolder dir;
        write_text(dir / "in.pdf", c.pdf);
        auto result = analyze_document(dir / "in.pdf", std::nullopt);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(result->has_javascript, c.javascript) << c.name;
        EXPECT_EQ(result->attachments, c.attachments) << c.name;
        EXPECT_EQ(result->metadata_fields, c.metadata) << c.name;
        EXPECT_EQ(result->annotations, 1u) << c.name;
    }
}

TEST(AnalyzeDocument, Passwords) {
    TestFolder dir;
    PdfFactory f;
    f.add_image_page(f.add_image(two_colour(20, 20)), 100, 100);
    f.save(dir / "locked.pdf", PdfEncryption{"pw", "owner"});
    // An empty user password lets the file open without asking for one. The analysis is then
    // expected to report it as not encrypted, so the flag tells whether a password was needed, not
    // whether the file has encryption.
    f.save(dir / "owner-only.pdf", PdfEncryption{"", "owner"});
    EXPECT_EQ(analyze_document(dir / "locked.pdf", std::nullopt).error(), "encrypted_pdf|Password required");
    EXPECT_EQ(analyze_document(dir / "locked.pdf", "bad").error(), "wrong_password|Incorrect PDF password");
    auto opened = analyze_document(dir / "locked.pdf", "pw");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->encrypted);
    EXPECT_EQ(opened->images, 1u);
    auto owner_only = analyze_document(dir / "owner-only.pdf", std::nullopt);
    ASSERT_TRUE(owner_only);
    EXPECT_FALSE(owner_only->encrypted);
    write_text(dir / "text.pdf", "not a pdf");
    // rfind with position 0 matches only at the start, so this checks the error code and leaves
    // the wording after the bar free.
    EXPECT_EQ(analyze_document(dir / "text.pdf", std::nullopt).error().rfind("invalid_pdf|", 0), 0u);
}

TEST(SanitizeDocument, RemovesMetadataScriptsActionsAndAttachmentLists) {
    TestFolder dir;
    write_text(dir / "in.pdf", private_pdf());
    ASSERT_TRUE(sanitize_document(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
    // A rendered page with some width shows that the cleaned file can still be drawn, which the
    // structural check alone does not.
    EXPECT_GT(render_page(dir / "out.pdf", 1, 36).image.width, 0u);
    auto pdf = new_pdf();
    pdf->processFile((dir / "out.pdf").c_str());
    EXPECT_FALSE(pdf->getTrailer().hasKey("/Info"));
    auto keys = all_keys(*pdf);
    for (const char* key : {"/Metadata", "/PieceInfo", "/JavaScript", "/JS", "/OpenAction", "/AA", "/EmbeddedFiles",
                            "/PTEX.InfoDict"})
        EXPECT_EQ(keys.count(key), 0u) << key;
    // The texts are searched for in the raw file as well, because a key check cannot tell whether
    // the object behind a removed key was still written.
    const std::string bytes = read_bytes(dir / "out.pdf");
    for (const char* secret : {"secret-xmp", "secret-author", "secret-figure-author", "secret-figure-producer"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // Annotations and the attachment annotation's file stay.
    auto page = pdf->getAllPages().at(0);
    ASSERT_EQ(page.getKey("/Annots").getArrayNItems(), 5);
    // Index 4 is the file attachment annotation, object 15 in the input. The chain goes through
    // its file specification to the embedded stream, so a cleanup that dropped either of them
    // fails here.
    EXPECT_TRUE(page.getKey("/Annots").getArrayItem(4).getKey("/FS").getKey("/EF").getKey("/F").isStream());
    auto after = analyze_document(dir / "out.pdf", std::nullopt);
    EXPECT_FALSE(after->has_javascript);
    // The attachment annotation still carries its file, yet the count is 0, because it follows the
    // /EmbeddedFiles list in the names dictionary and that list is gone.
    EXPECT_EQ(after->attachments, 0u);
    EXPECT_EQ(after->metadata_fields, 0u);
}

TEST(SanitizeDocument, ReachesInlineDictionaries) {
    TestFolder dir;
    write_text(dir / "in.pdf",
               small_pdf("/Names << /JavaScript << /Names [] >> /Dests << /Names [] >> >> /OpenAction << /S "
                         "/JavaScript /JS (x) >>",
                         "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /JavaScript /JS (y) >> >>"));
    ASSERT_TRUE(sanitize_document(dir / "in.pdf", dir / "out.pdf", std::nullopt));
    EXPECT_TRUE(qpdf_check(dir / "out.pdf"));
    auto pdf = new_pdf();
    pdf->processFile((dir / "out.pdf").c_str());
    auto keys = all_keys(*pdf);
    EXPECT_EQ(keys.count("/JavaScript"), 0u);
    EXPECT_EQ(keys.count("/JS"), 0u);
    EXPECT_EQ(keys.count("/OpenAction"), 0u);
    // Only the script entry is taken out of /Names; its neighbour /Dests has to survive, or links
    // to named destinations would stop working.
    EXPECT_TRUE(pdf->getRoot().getKey("/Names").hasKey("/Dests"));
    QPDFObjectHandle page = pdf->getAllPages().at(0);
    // The annotation's action stays, with its type, but without the /JS entry that held the
    // script. The key count above is still 0 for /JavaScript because here it is a value, not a
    // key.
    EXPECT_EQ(page.getKey("/Annots").getArrayItem(0).getKey("/A").getKey("/S").getName(),
              "/JavaScript");
}

TEST(SanitizeDocument, EncryptedInputs) {
    TestFolder dir;
    PdfFactory f;
    f.add_page("q Q");
    f.save(dir / "locked.pdf", PdfEncryption{"pw", "owner"});
    EXPECT_EQ(sanitize_document(dir / "locked.pdf", dir / "out.pdf", std::nullopt).error(),
              "encrypted_pdf|Password required");
    // A refused input must leave nothing at the output path.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    ASSERT_TRUE(sanitize_document(dir / "locked.pdf", dir / "out.pdf", "pw"));
    EXPECT_EQ(count_pages(dir / "out.pdf"), 1u);  // no password needed
}
