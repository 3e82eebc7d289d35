// The document tool commands through the dispatcher: arguments, output names,
// errors and real runs on generated files.
#include "ToolCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <sys/stat.h>

#include "../pdf_compress/ToolFixtures.h"
#include "DeepDocuments.h"
#include "FakeShell.h"
#include "HostileDocuments.h"
#include "MemoryBudget.h"
#include "PageTree.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Inputs: report.pdf (5 pages P1..P5 with a document information dictionary
// and a photo on page 5), locked.pdf (2 pages, user password "pw"), scan.pdf
// (one photo page) and two images.
class ToolCommands : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so these files are written afresh in a folder
    // of its own and a test may change or delete them freely. Besides the inputs named above there
    // is plain.pdf, with 3 pages and no password, for cases where the content doesn't matter. The
    // capital extension of b.JPG makes the image command meet one that isn't in lower case.
    ToolCommands() {
        write_shaped_pdf(dir / "report.pdf");
        write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"pw", "owner"});
        write_labelled_pdf(dir / "plain.pdf", 3);
        write_photo_pdf(dir / "scan.pdf", 300, 200);
        write_text(dir / "a.png", *encode_png(photo_like(30, 20)));
        write_text(dir / "b.JPG", *encode_jpeg(photo_like(20, 30), 90));
    }

    // Passes the fixture's shell and jobs to every call, so a command meets whatever the one
    // before it left there. Tests that need their own Services use call() directly.
    Reply run(const std::string& command, const Json& args) { return call(shell, jobs, command, args); }
    // Gives the text form of a path in the test folder, used both in arguments and in expected
    // replies. The file need not exist.
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // Lists one level only, without descending. The iterator throws when the folder is missing, so
    // callers need to know that it exists, or check first. A set makes the comparison independent
    // of directory order and shows extra files as well as absent ones.
    std::set<std::string> names_in(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    TestFolder dir;
    FakeShell shell;
    JobControl jobs;
};

// Pages count from 1 here, as in the commands' arguments, while the vector counts from 0. A page
// past the end makes at() throw, which fails the test instead of reading out of bounds.
std::string page_text(const fs::path& pdf, int page) {
    QPDF document;
    load_pdf(document, pdf);
    return page_content(document.getAllPages().at(page - 1));
}

// Looks for the key in the trailer itself, so it finds the dictionary whether it is written there
// directly or as a reference.
bool has_info(const fs::path& pdf) {
    QPDF document;
    load_pdf(document, pdf);
    return document.getTrailer().hasKey("/Info");
}

}  // namespace

// Each single-output tool writes "{stem}-{tool}.pdf" (or the page's name) into
// the chosen folder, creating it; a second run gets "-2". The check shows
// that the command ran its own tool.
TEST_F(ToolCommands, SingleOutputToolsNameTheirOutputsAndNumberATakenName) {
    // Two levels that don't exist yet, so the first command has to create the parent as well. The
    // loop removes only the inner folder, which leaves later cases just that one to make.
    const fs::path out = dir / "out" / "deep";
    const std::string folder = out.string();
    // The check looks for something only the right tool produces. Watermarking, for example, gets
    // "  DRAFT " and must leave "(DRAFT)" in the page content, which also shows that the blanks
    // around the text are dropped.
    struct Case {
        std::string command;
        Json args;
        std::string first, second;
        std::function<void(const fs::path&)> check;
    } cases[] = {
        {"organize_pdf", {{"path", at("report.pdf")}, {"outputDir", folder}, {"pages", {3, 1}}},
         "report-organized.pdf", "report-organized-2.pdf",
         [](const fs::path& p) { EXPECT_EQ(page_labels(p), (std::vector<std::string>{"P3", "P1"})); }},
        {"number_pdf_pages", {{"path", at("report.pdf")}, {"outputDir", folder}}, "report-numbered.pdf",
         "report-numbered-2.pdf", [](const fs::path& p) { EXPECT_NE(page_text(p, 2).find("(2 / 5)"), std::string::npos); }},
        {"watermark_pdf", {{"path", at("report.pdf")}, {"outputDir", folder}, {"text", "  DRAFT "}},
         "report-watermarked.pdf", "report-watermarked-2.pdf",
         [](const fs::path& p) { EXPECT_NE(page_text(p, 1).find("(DRAFT)"), std::string::npos); }},
        {"sanitize_pdf", {{"path", at("report.pdf")}, {"outputDir", folder}}, "report-private.pdf",
         "report-private-2.pdf", [](const fs::path& p) { EXPECT_FALSE(has_info(p)); }},
        {"compress_pdf_to_target",
         {{"path", at("report.pdf")}, {"outputDir", folder}, {"targetMb", 5}, {"preserveEncryption", false}},
         "report-target.pdf", "report-target-2.pdf",
         [](const fs::path& p) { EXPECT_EQ(page_labels(p), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"})); }},
        {"merge_pdfs", {{"paths", {at("plain.pdf"), at("report.pdf")}}, {"outputDir", folder}}, "merged.pdf",
         "merged-2.pdf", [](const fs::path& p) { EXPECT_EQ(count_pages(p), 8u); }},
        {"convert_images_to_pdf", {{"paths", {at("a.png"), at("b.JPG"), at("a.png")}}, {"outputDir", folder}},
         "images.pdf", "images-2.pdf", [](const fs::path& p) { EXPECT_EQ(count_pages(p), 3u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Without this the outputs of an earlier case would stay and the exact listing below would
        // fail.
        fs::remove_all(out);
        EXPECT_EQ(run(c.command, c.args), Reply(Json((out / c.first).string())));
        // The same arguments again: the first output now holds the name, so this run must answer
        // with the "-2" name and not overwrite.
        EXPECT_EQ(run(c.command, c.args), Reply(Json((out / c.second).string())));
        EXPECT_EQ(names_in(out), (std::set<std::string>{c.first, c.second}));  // no temporary file stays
        c.check(out / c.first);
        expect_sound_pdf(out / c.first);
        // None of these inputs is encrypted, so no tool may add encryption on its own.
        EXPECT_FALSE(is_encrypted(out / c.first));
    }
}

// A link whose target is gone still holds its name: every tool takes the next
// name, as for a file, and leaves the link as it was.
TEST_F(ToolCommands, ADanglingLinkTakesTheName) {
    const fs::path out = dir / "out";
    const std::string folder = out.string();
    const Json input = {{"path", at("report.pdf")}, {"outputDir", folder}};
    // Takes the base arguments by value, so adding a tool's own keys leaves the shared input
    // untouched for the next case. A key present in both would take the value from the second.
    auto with = [&](Json args, const Json& more) {
        args.update(more);
        return args;
    };
    // The linked name is the one the tool would pick first. For split_pdf only part 1 is blocked,
    // so the reply is report-part-1-2.pdf and then a plain report-part-2.pdf: each part finds its
    // free name separately.
    struct Case {
        std::string command;
        Json args;
        std::string linked;
        Json written;  // the expected reply: a path or a list of paths
    } cases[] = {
        {"organize_pdf", with(input, {{"pages", {2}}}), "report-organized.pdf", "report-organized-2.pdf"},
        {"number_pdf_pages", input, "report-numbered.pdf", "report-numbered-2.pdf"},
        {"watermark_pdf", with(input, {{"text", "DRAFT"}}), "report-watermarked.pdf", "report-watermarked-2.pdf"},
        {"sanitize_pdf", input, "report-private.pdf", "report-private-2.pdf"},
        {"compress_pdf_to_target", with(input, {{"targetMb", 5}, {"preserveEncryption", false}}), "report-target.pdf",
         "report-target-2.pdf"},
        {"merge_pdfs", {{"paths", {at("plain.pdf"), at("plain.pdf")}}, {"outputDir", folder}}, "merged.pdf",
         "merged-2.pdf"},
        {"convert_images_to_pdf", {{"paths", {at("a.png")}}, {"outputDir", folder}}, "images.pdf", "images-2.pdf"},
        {"split_pdf", with(input, {{"ranges", {{1}, {2}}}}), "report-part-1.pdf",
         Json{"report-part-1-2.pdf", "report-part-2.pdf"}},
        {"export_scanned_pdf_pages", {{"path", at("scan.pdf")}, {"outputDir", folder}}, "scan-page-1.png",
         Json{"scan-page-1-2.png"}},
        {"export_diagnostics", {{"outputDir", folder}}, "quorvel-diagnostics.txt", "quorvel-diagnostics-2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove_all(out);
        fs::create_directory(out);
        // The link points into a folder that is never created. fs::exists follows links and would
        // answer false for it, so a tool that relied on that alone would take the name for free.
        fs::create_symlink(dir / "gone" / c.linked, out / c.linked);
        Json expected = c.written;
        // The table holds bare names; they become full paths here, either the single string or
        // each element of the list, to match the shape of the tool's reply.
        if (expected.is_string()) expected = (out / expected.get<std::string>()).string();
        else
            for (auto& name : expected) name = (out / name.get<std::string>()).string();
        auto reply = run(c.command, c.args);
        // Both sides are compared as text, so a command that fails shows its error in the test
        // output in place of a reply.
        EXPECT_EQ(reply ? json_text(*reply) : error_of(reply), json_text(expected));
        // symlink_status looks at the link itself. Plain status would follow it and report a
        // missing file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / c.linked)));
        EXPECT_EQ(fs::read_symlink(out / c.linked), dir / "gone" / c.linked);
        // A tool that wrote through the link, creating its target's folder on the way, would show
        // up here.
        EXPECT_FALSE(fs::exists(dir / "gone"));
    }
}

// Rotations are given per source page and reduced to a full turn: -90 becomes 270 and 450 becomes
// 90. The entry for page 9, which isn't selected, has no effect and is no error.
TEST_F(ToolCommands, OrganizeRotatesAndMergeTakesPasswordsByPath) {
    const std::string out = at("out");
    auto organized = run("organize_pdf", {{"path", at("report.pdf")},
                                          {"outputDir", out},
                                          {"pages", {4, 2}},
                                          {"rotations", {{"4", -90}, {"2", 450}, {"9", 90}}}});
    ASSERT_TRUE(organized) << error_of(organized);
    QPDF pdf;
    load_pdf(pdf, organized->get<std::string>());
    auto pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // The output follows the order of the selection, so index 0 is source page 4 and index 1 is
    // source page 2.
    EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 270);
    EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 90);

    // Only the locked input gets its password; an empty one reaches the
    // unencrypted input, which opens without one anyway.
    auto merged = run("merge_pdfs", {{"paths", {at("plain.pdf"), at("locked.pdf")}},
                                     {"outputDir", out},
                                     {"passwords", {{at("locked.pdf"), "pw"}, {at("plain.pdf"), ""}}}});
    ASSERT_TRUE(merged) << error_of(merged);
    // Three pages from plain.pdf, then two from locked.pdf: inputs are joined in the order given,
    // and the labels restart because each file numbers its own.
    EXPECT_EQ(page_labels(merged->get<std::string>()), (std::vector<std::string>{"P1", "P2", "P3", "P1", "P2"}));
    // The right password under the wrong path must not help: locked.pdf has no entry of its own,
    // so it is opened without one and refused.
    auto unlocked = run("merge_pdfs", {{"paths", {at("locked.pdf"), at("plain.pdf")}},
                                       {"outputDir", out},
                                       {"passwords", {{at("plain.pdf"), "pw"}}}});
    EXPECT_EQ(error_of(unlocked), "encrypted_pdf|Password required");
}

// The result has one entry per input, in input order, so it can be matched to the inputs by
// position. No normalising of paths takes place.
TEST(MergeInputPasswords, TakesTheValueUnderExactlyTheInputsText) {
    using Passwords = std::optional<std::map<std::string, std::string>>;
    using Chosen = std::vector<std::optional<std::string>>;
    const std::vector<std::string> inputs = {"/a.pdf", "/b.pdf", "/a.pdf"};
    EXPECT_EQ(merge_input_passwords(inputs, std::nullopt), (Chosen{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(merge_input_passwords(inputs, Passwords(std::map<std::string, std::string>{})), (Chosen{std::nullopt, std::nullopt, std::nullopt}));
    // An empty password is still a value and stays distinct from having none. The other two keys
    // differ from the input only by case and by a trailing space, and neither matches.
    EXPECT_EQ(merge_input_passwords(inputs, Passwords{{{"/b.pdf", ""}, {"/A.pdf", "x"}, {"/a.pdf ", "y"}}}),
              (Chosen{std::nullopt, "", std::nullopt}));
    // An input listed twice gets its password at both positions.
    EXPECT_EQ(merge_input_passwords(inputs, Passwords{{{"/a.pdf", "1"}}}), (Chosen{"1", std::nullopt, "1"}));
}

// The page's `filename` is used exactly as sent unless it is blank.
TEST_F(ToolCommands, MergeUsesThePagesFileName) {
    // The cases share one folder and their order matters: "combined" is sent twice, and the second
    // time the name is taken, so the result is "combined-2.pdf", with an extension the sent name
    // didn't have. Blank covers null, spaces, tabs, the ideographic space and the no-break space.
    const fs::path out = dir / "out";
    struct Case {
        Json filename;
        std::string written;
    } cases[] = {
        {nullptr, "merged.pdf"},          {"", "merged.pdf"},
        {"   ", "merged.pdf"},            {"\u3000\t\u00A0", "merged.pdf"},
        {" Combined.pdf", " Combined.pdf"}, {"combined", "combined"},
        {"combined", "combined-2.pdf"},   {"Ünïcode ..pdf", "Ünïcode ..pdf"},
    };
    for (const auto& c : cases) {
        Json args = {{"paths", {at("plain.pdf"), at("plain.pdf")}}, {"outputDir", out.string()}, {"filename", c.filename}};
        EXPECT_EQ(run("merge_pdfs", args), Reply(Json((out / c.written).string()))) << c.filename;
        // Frees the default name, so that the next blank case gets merged.pdf again and not
        // merged-2.pdf.
        if (c.written == "merged.pdf") fs::remove(out / c.written);
    }
    // The second "combined" run left the first file whole: two copies of a 3-page input make 6
    // pages.
    EXPECT_EQ(count_pages(out / "combined"), 6u);
}

// A `filename` that would put the output elsewhere, or that names a folder, is
// refused before anything is created.
TEST_F(ToolCommands, FileNamesThatLeaveTheChosenFolderAreRefused) {
    const fs::path out = dir / "out";
    // Taken before any command runs. The names "../escape.pdf" and the absolute path would both
    // land in this folder, next to the output folder, so comparing the listing afterwards reveals
    // either.
    const std::set<std::string> before = names_in(dir.path());
    // The last name holds a zero byte. Its length of 7 is passed explicitly because a string built
    // from the bare literal would end at that byte and become a harmless "a".
    const std::string names[] = {"../escape.pdf", "sub/x.pdf", at("elsewhere.pdf"), "..", ".", "/",
                                 std::string("a\0b.pdf", 7)};
    for (const char* command : {"merge_pdfs", "convert_images_to_pdf"}) {
        // Each command gets as many inputs as it accepts, two for a merge and one for images, so
        // the file name is the only thing to refuse.
        const Json paths = std::string(command) == "merge_pdfs" ? Json{at("plain.pdf"), at("plain.pdf")}
                                                                : Json{at("a.png")};
        for (const auto& name : names) {
            auto reply = run(command, {{"paths", paths}, {"outputDir", out.string()}, {"filename", name}});
            ASSERT_FALSE(reply) << command << " " << name;
            // Searching backwards from position 0 can only match at the start, so a result of 0
            // means the error begins with this text. What follows it isn't checked.
            EXPECT_EQ(error_of(reply).rfind("Invalid file name: ", 0), 0u) << error_of(reply);
        }
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(names_in(dir.path()), before);
}

// When every numbered name is taken the "-new" name is used untested; a file
// that is there already is kept and the command fails.
TEST_F(ToolCommands, TheNewNameNeverReplacesAFile) {
    const fs::path out = dir / "out";
    fs::create_directory(out);
    write_text(out / "plain-numbered.pdf", "mine");
    // Together with the unnumbered file this occupies every name up to "-9999", the last one tried
    // before the tool falls back to "-new".
    for (int n = 2; n <= 9999; ++n) write_text(out / ("plain-numbered-" + std::to_string(n) + ".pdf"), "mine");
    const Json args = {{"path", at("plain.pdf")}, {"outputDir", out.string()}};
    EXPECT_EQ(run("number_pdf_pages", args), Reply(Json((out / "plain-numbered-new.pdf").string())));
    EXPECT_EQ(count_pages(out / "plain-numbered-new.pdf"), 3u);

    // Replaces the output of the successful run with known text, so that an overwrite by the next
    // run can be seen.
    write_text(out / "plain-numbered-new.pdf", "mine too");
    EXPECT_EQ(error_of(run("number_pdf_pages", args)), "File exists (os error 17)");
    EXPECT_EQ(read_bytes(out / "plain-numbered-new.pdf"), "mine too");
    EXPECT_EQ(read_bytes(out / "plain-numbered.pdf"), "mine");
    // The failed run must also clear away the partial file it was writing under the final name
    // plus ".part".
    EXPECT_FALSE(fs::exists(out / "plain-numbered-new.pdf.part"));
}

TEST_F(ToolCommands, ErrorTextsReachThePageWhole) {
    const fs::path out = dir / "out";
    // A plain file where a folder is expected: asking for an output folder below it makes the
    // system refuse with error 20.
    write_text(dir / "file", "x");
    struct Case {
        std::string command;
        Json args;
        std::string error;
        // Tells whether the output folder is there after the failure. It is true where the command
        // creates the folder before it finds the error, and false for commands that only read or
        // when creating the folder is itself what fails.
        bool folder_created;
    } cases[] = {
        {"pdf_page_count", {{"path", at("locked.pdf")}}, "encrypted_pdf|Password required", false},
        {"pdf_page_count", {{"path", at("locked.pdf")}, {"password", nullptr}}, "encrypted_pdf|Password required", false},
        {"analyze_pdf", {{"path", at("locked.pdf")}, {"password", "nope"}}, "wrong_password|Incorrect PDF password", false},
        {"pdf_page_previews", {{"path", at("a.png")}}, "", false},
        {"merge_pdfs", {{"paths", {at("plain.pdf")}}, {"outputDir", out.string()}}, "Select at least two PDFs", true},
        {"watermark_pdf", {{"path", at("plain.pdf")}, {"outputDir", out.string()}, {"text", "Entwurf ü"}},
         "invalid_watermark|Watermark must contain 1-120 ASCII characters", true},
        {"organize_pdf", {{"path", at("plain.pdf")}, {"outputDir", out.string()}, {"pages", {1, 3, 1}}},
         "Duplicate pages are not supported", true},
        {"convert_images_to_pdf", {{"paths", Json::array()}, {"outputDir", out.string()}}, "Select at least one image",
         true},
        {"sanitize_pdf", {{"path", at("plain.pdf")}, {"outputDir", at("file") + "/sub"}}, "Not a directory (os error 20)",
         false},
        {"split_pdf", {{"path", at("plain.pdf")}, {"outputDir", out.string()}, {"ranges", {{1}, Json::array()}}},
         "Invalid page selection", true},
        {"export_scanned_pdf_pages", {{"path", at("plain.pdf")}, {"outputDir", out.string()}},
         "unsupported_pages|No directly extractable scanned page images were found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // Starts each case without the folder, since otherwise one made by an earlier case would
        // count as created by this one.
        fs::remove_all(out);
        auto reply = run(c.command, c.args);
        ASSERT_FALSE(reply);
        // A case with no expected text checks only the error's code before the bar and accepts any
        // reason after it.
        if (!c.error.empty()) EXPECT_EQ(error_of(reply), c.error);
        else EXPECT_EQ(error_of(reply).rfind("invalid_pdf|", 0), 0u) << error_of(reply);
        EXPECT_EQ(fs::exists(out), c.folder_created);
        // A folder may stay behind, but nothing in it. The listing throws on a missing folder,
        // hence the condition.
        if (fs::exists(out)) {
            EXPECT_EQ(names_in(out), std::set<std::string>{});
        }
    }
}

// A megabyte is 1048576 bytes here and fractions of a byte are cut off: 0.1 MB is 104857.6 bytes
// and gives 104857. Both ends of the range are accepted.
TEST(TargetSizeBytes, MegabytesFromOneTenthTo10240) {
    using Bytes = Result<std::uint64_t>;
    EXPECT_EQ(target_size_bytes(0.1), Bytes(104857u));
    EXPECT_EQ(target_size_bytes(5), Bytes(5242880u));
    EXPECT_EQ(target_size_bytes(10240), Bytes(10737418240u));
    const Bytes refused = fail("invalid_target|Target size must be between 0.1 MB and 10 GB");
    // NaN compares false with everything, so a check that only asks whether the value is too small
    // or too large would let it pass. It is refused like the others.
    for (double bad : {0.09, 10240.5, -1.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(target_size_bytes(bad), refused) << bad;
}

TEST_F(ToolCommands, TargetSizeIsCheckedBeforeTheFolderIsMade) {
    const fs::path out = dir / "out";
    for (Json target : {Json(0.09), Json(10240.5), Json(-1), Json(std::nan(""))}) {
        auto reply = run("compress_pdf_to_target", {{"path", at("report.pdf")},
                                                    {"outputDir", out.string()},
                                                    {"targetMb", target},
                                                    {"preserveEncryption", false}});
        EXPECT_EQ(error_of(reply), "invalid_target|Target size must be between 0.1 MB and 10 GB") << target;
    }
    // Checked once after all four refusals, since a single one that created the folder would leave
    // it here.
    EXPECT_FALSE(fs::exists(out));
    // The two accepted limits, run for real on the encrypted input. The output must open with the
    // same password and still be encrypted, because preserveEncryption is set.
    for (Json target : {Json(0.1), Json(10240)}) {
        auto reply = run("compress_pdf_to_target", {{"path", at("locked.pdf")},
                                                    {"outputDir", out.string()},
                                                    {"targetMb", target},
                                                    {"password", "pw"},
                                                    {"preserveEncryption", true}});
        ASSERT_TRUE(reply) << error_of(reply);
        QPDF written;
        load_pdf(written, reply->get<std::string>(), "pw");
        EXPECT_TRUE(written.isEncrypted());
    }
}

TEST_F(ToolCommands, PageCountAndAnalysis) {
    // A password sent for a file that isn't encrypted does no harm.
    EXPECT_EQ(run("pdf_page_count", {{"path", at("report.pdf")}, {"password", "ignored"}}), Reply(Json(5)));
    EXPECT_EQ(run("pdf_page_count", {{"path", at("locked.pdf")}, {"password", "pw"}}), Reply(Json(2)));

    // report.pdf writes its document information inside the trailer, which
    // counts no fields.
    auto analysis = run("analyze_pdf", {{"path", at("report.pdf")}});
    ASSERT_TRUE(analysis) << error_of(analysis);
    // Comparing the whole text also fixes the order of the keys and the number formats. The size
    // is read from the file, as it depends on how the fixture was written.
    EXPECT_EQ(json_text(*analysis), R"({"pages":5,"bytes":)" + std::to_string(fs::file_size(dir / "report.pdf")) +
                                        R"(,"encrypted":false,"images":1,"annotations":1,"attachments":0,)"
                                        R"("hasJavascript":false,"metadataFields":0})");
    auto locked = run("analyze_pdf", {{"path", at("locked.pdf")}, {"password", "pw"}});
    ASSERT_TRUE(locked) << error_of(locked);
    EXPECT_EQ((*locked)["encrypted"], true);
    EXPECT_EQ((*locked)["pages"], 2);
}

// The limit is held between 1 and 200: 0 gives one preview and 500 gives 200. The document has 205
// pages so that the upper bound is what stops the count, not the end of the file.
TEST_F(ToolCommands, PreviewsUpTo80UnlessTheLimitSaysOtherwise) {
    PdfFactory many;
    for (int i = 0; i < 205; ++i) many.add_page("");
    many.save(dir / "many.pdf");
    struct Case {
        Json limit;
        std::size_t count;
    } cases[] = {{nullptr, 80}, {0, 1}, {3, 3}, {500, 200}};
    for (const auto& c : cases) {
        Json args = {{"path", at("many.pdf")}};
        // A null in the table stands for leaving the key out altogether, which gives the default
        // of 80.
        if (!c.limit.is_null()) args["limit"] = c.limit;
        auto reply = run("pdf_page_previews", args);
        ASSERT_TRUE(reply) << error_of(reply);
        EXPECT_EQ(reply->size(), c.count) << c.limit;
        // The last preview carries the page number equal to the count, so the previews come from
        // the start of the document.
        EXPECT_EQ(reply->back()["page"], c.count);
    }
    auto plain = run("pdf_page_previews", {{"path", at("plain.pdf")}, {"limit", 1}});
    // A page without an image still gets an entry with its size, and null in place of the picture.
    // The limit of 1 cuts the three pages down to one.
    EXPECT_EQ(json_text(*plain), R"([{"page":1,"width":612,"height":792,"imageDataUrl":null}])");
    auto scan = run("pdf_page_previews", {{"path", at("scan.pdf")}});
    ASSERT_TRUE(scan) << error_of(scan);
    // Only the start is compared: the encoded picture that follows isn't pinned down by this test.
    EXPECT_EQ(json_text(*scan).rfind(R"([{"page":1,"width":612,"height":792,"imageDataUrl":"data:image/png;base64,)", 0),
              0u);
}

TEST_F(ToolCommands, SplitAndExportReplyWithTheWrittenPaths) {
    const fs::path out = dir / "out";
    // No ranges is not an error: the reply is an empty list, and the folder isn't even created.
    EXPECT_EQ(run("split_pdf", {{"path", at("report.pdf")}, {"outputDir", out.string()}, {"ranges", Json::array()}}),
              Reply(Json::array()));
    EXPECT_FALSE(fs::exists(out));
    auto parts = run("split_pdf", {{"path", at("report.pdf")}, {"outputDir", out.string()}, {"ranges", {{1, 2}, {5}}}});
    EXPECT_EQ(parts, Reply(Json{(out / "report-part-1.pdf").string(), (out / "report-part-2.pdf").string()}));
    // Parts are numbered by their place in the list of ranges, not by page, so the second part
    // holds page 5.
    EXPECT_EQ(page_labels(out / "report-part-2.pdf"), std::vector<std::string>{"P5"});

    auto images = run("export_scanned_pdf_pages", {{"path", at("scan.pdf")}, {"outputDir", out.string()}});
    // The braces make a list of one path; the command replies with a list even for a single image.
    EXPECT_EQ(images, Reply(Json{(out / "scan-page-1.png").string()}));
    auto locked = run("export_scanned_pdf_pages", {{"path", at("locked.pdf")}, {"outputDir", out.string()}});
    EXPECT_EQ(error_of(locked), "encrypted_pdf|Password required");
}

TEST_F(ToolCommands, AStemThatIsNotUtf8ReadsDocument) {
    // The byte 0xFF never occurs in valid UTF-8. The file must still be found under its raw name,
    // while the output takes "document" for the whole stem and not just for the bad byte.
    fs::copy_file(dir / "plain.pdf", dir / "bad\xff.pdf");
    EXPECT_EQ(run("number_pdf_pages", {{"path", at("bad\xff.pdf")}, {"outputDir", at("out")}}),
              Reply(Json(at("out/document-numbered.pdf"))));
}

// Each command reads its own keys; a wrong or missing one stops it before it
// touches anything.
TEST_F(ToolCommands, ArgumentsAreReadByTheirKinds) {
    const std::string out = at("out");
    // The key is the one the error must name. Among the cases, 80.0 is refused as a limit although
    // it is a whole number, because it is sent as a floating-point value, and a rotation's key
    // must be the text of a page number, which "x" is not.
    struct Case {
        std::string command;
        Json args;
        std::string key;
    } cases[] = {
        {"pdf_page_count", Json::object(), "path"},
        {"pdf_page_previews", {{"path", at("plain.pdf")}, {"limit", 80.0}}, "limit"},
        {"pdf_page_previews", {{"path", at("plain.pdf")}, {"limit", -1}}, "limit"},
        {"merge_pdfs", {{"paths", {at("plain.pdf"), 3}}, {"outputDir", out}}, "paths"},
        {"merge_pdfs", {{"paths", Json::array()}, {"outputDir", out}, {"passwords", {{"a", 1}}}}, "passwords"},
        {"split_pdf", {{"path", at("plain.pdf")}, {"outputDir", out}, {"ranges", {1, 2}}}, "ranges"},
        {"organize_pdf", {{"path", at("plain.pdf")}, {"outputDir", out}, {"pages", {1, -2}}}, "pages"},
        {"organize_pdf", {{"path", at("plain.pdf")}, {"outputDir", out}, {"pages", {1}}, {"rotations", {{"x", 90}}}},
         "rotations"},
        {"number_pdf_pages", {{"path", at("plain.pdf")}}, "outputDir"},
        {"watermark_pdf", {{"path", at("plain.pdf")}, {"outputDir", out}, {"text", nullptr}}, "text"},
        {"analyze_pdf", {{"path", at("plain.pdf")}, {"password", 1}}, "password"},
        {"sanitize_pdf", {{"path", at("plain.pdf")}, {"outputDir", out}, {"password", false}}, "password"},
        {"compress_pdf_to_target", {{"path", at("plain.pdf")}, {"outputDir", out}, {"targetMb", "5"}}, "targetMb"},
        {"compress_pdf_to_target", {{"path", at("plain.pdf")}, {"outputDir", out}, {"targetMb", 5}},
         "preserveEncryption"},
        {"convert_images_to_pdf", {{"paths", {at("a.png")}}, {"outputDir", out}, {"filename", 7}}, "filename"},
        {"export_scanned_pdf_pages", {{"path", at("scan.pdf")}, {"outputDir", 1}}, "outputDir"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.command, c.args);
        // Only the start is fixed, naming the argument and the command; the reason after it may
        // vary with the kind of mistake.
        EXPECT_EQ(error_of(reply).rfind("invalid argument `" + c.key + "` of command `" + c.command + "`", 0), 0u)
            << c.command << ": " << error_of(reply);
    }
    EXPECT_FALSE(fs::exists(out));
}

// Devices and named pipes are refused by what they are once open, and the
// open never waits: a pipe nobody writes to holds up no later command.
TEST_F(ToolCommands, OnlyRegularFilesAreRead) {
    // An ordinary blocking open for reading would wait here until a writer appeared, and the test
    // would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    struct Case {
        std::string command;
        std::string path;
        std::string error;
    } cases[] = {
        {"pdf_page_count", at("pipe.pdf"), "invalid_pdf|Not a regular file (a pipe)"},
        {"analyze_pdf", at("pipe.pdf"), "invalid_pdf|Not a regular file (a pipe)"},
        {"analyze_pdf", "/dev/zero", "invalid_pdf|Not a regular file (a device)"},
        {"pdf_page_previews", "/dev/urandom", "invalid_pdf|Not a regular file (a device)"},
        {"split_pdf", at("pipe.pdf"), "invalid_pdf|Not a regular file (a pipe)"},
    };
    for (const auto& c : cases) {
        // One set of arguments serves every command in the table, as each takes only the keys it
        // knows.
        Json args = {{"path", c.path}, {"outputDir", at("out")}, {"ranges", {{1}}}};
        EXPECT_EQ(error_of(run(c.command, args)), c.error) << c.command << " " << c.path;
    }
    EXPECT_EQ(run("pdf_page_count", {{"path", at("report.pdf")}}), Reply(Json(5)));
    // Images too: one named as a PNG that is a pipe, one a link to a device.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The link has an ordinary image name but leads to a device, so neither the extension nor the
    // link itself can decide; what counts is the file that gets opened.
    fs::create_symlink("/dev/zero", dir / "zero.png");
    for (const char* image : {"pipe.png", "zero.png"}) {
        auto images = run("convert_images_to_pdf", {{"paths", {at(image)}}, {"outputDir", at("out")}});
        EXPECT_NE(error_of(images).find("Not a regular file"), std::string::npos) << error_of(images);
    }
}

// Each command's work has its memory budget: past it, the command answers the
// out-of-memory error, writes nothing, and the next command runs as before.
TEST_F(ToolCommands, ACommandOverItsMemoryBudgetFailsAlone) {
    write_text(dir / "arrays.pdf", many_values_in_object_streams(1'000'000, "[]", 1, true));
    Services services;
    // 32 MiB, given in bytes. It goes into the budget calculation below together with the file's
    // size, and is handed to the commands through the services.
    services.document_memory = 32u << 20;
    // The floor, and the multiple of what the file holds.
    const std::uint64_t budget = memory_budget_for(fs::file_size(at("arrays.pdf")), services.document_memory);
    // The budget comes from the same function with the same inputs, so the expected text follows
    // the size of the generated file. Shifting by 20 bits turns bytes into whole MiB and drops any
    // remainder.
    const std::string over = "out_of_memory|Not enough memory: this PDF needs more than the " +
                             std::to_string(budget >> 20) + " MiB allowed for one document";
    // Two commands that only read and one that writes; the last is why the absence of
    // arrays-private.pdf is checked afterwards.
    for (const char* command : {"analyze_pdf", "pdf_page_count", "sanitize_pdf"}) {
        auto reply = call(shell, jobs, command, Json{{"path", at("arrays.pdf")}, {"outputDir", at("out")}}, services);
        EXPECT_EQ(error_of(reply), over) << command;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "arrays-private.pdf"));
    // The same services are used again, so the small setting is still in force and report.pdf fits
    // within its own budget.
    EXPECT_EQ(call(shell, jobs, "pdf_page_count", Json{{"path", at("report.pdf")}}, services), Reply(Json(5)));
}

// A page tree deeper than the limit is refused, with its reason, by every
// command that reads a PDF, before the object model walks it; the back-end
// goes on answering.
TEST_F(ToolCommands, EveryCommandThatReadsAPdfRefusesATooDeepPageTree) {
    // One level past the limit, the shallowest tree that must be refused.
    write_text(dir / "deep.pdf", deep_document(DeepStructure::PageTree, MAX_PAGE_TREE_DEPTH + 1));
    // What each command reads; each reads its own arguments only.
    const Json args = {{"path", at("deep.pdf")}, {"paths", {at("plain.pdf"), at("deep.pdf")}},
                       {"outputDir", at("out")},  {"ranges", {{1}}},
                       {"pages", {1}},            {"text", "DRAFT"},
                       {"targetMb", 1},           {"preserveEncryption", false}};
    // The merge lists a good file first, so its error shows that later inputs are checked too.
    // With arguments valid for every command, the depth is the only reason left to fail.
    for (const char* command : {"pdf_page_count", "pdf_page_previews", "merge_pdfs", "split_pdf", "organize_pdf",
                                "number_pdf_pages", "watermark_pdf", "analyze_pdf", "sanitize_pdf",
                                "compress_pdf_to_target", "export_scanned_pdf_pages"})
        EXPECT_EQ(error_of(run(command, args)), "invalid_pdf|The page tree is nested more than 1000 levels deep")
            << command;
    // The listing needs the folder to exist: the commands that write create it before they read
    // their input, and then must leave it empty.
    EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{});
    EXPECT_EQ(run("pdf_page_count", {{"path", at("report.pdf")}}), Reply(Json(5)));
}
