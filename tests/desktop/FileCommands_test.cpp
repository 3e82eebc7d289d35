// startup_files, inspect_files and scan_pdf_folder through the dispatcher.
#include <gtest/gtest.h>

#include "FakeShell.h"
#include "FileSystem.h"
#include "FolderScan.h"
#include "LinkedFolders.h"
#include "TestFolder.h"

using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

namespace {

// relativePath of every entry, in the order of the reply.
std::vector<std::string> scan(const fs::path& folder, bool recursive, std::string* error = nullptr) {
    // Lists are empty both for a failed scan and for a folder without PDFs; only the error text
    // tells the two apart.
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "scan_pdf_folder", Json{{"path", folder.string()}, {"recursive", recursive}});
    // Overwritten on success as well, with an empty text, so one string can serve several scans in
    // a row.
    if (error) *error = error_of(reply);
    std::vector<std::string> names;
    if (reply)
        for (const auto& entry : *reply) names.push_back(entry["relativePath"]);
    return names;
}

}  // namespace

TEST(StartupFiles, OnlyExistingPdfFilesAsPassed) {
    TestFolder dir;
    write_text(dir / "X.PDF", "%PDF");
    write_text(dir / "Ünïcode.PDF", "%PDF");
    fs::create_directory(dir / "folder.pdf");
    // Needed for the two relative arguments below, which exist only as seen from this folder.
    WorkingFolder working(dir.path());
    FakeShell shell;
    // Mixes valid files with a flag, a missing file, a folder with a PDF name and a name that is
    // not valid UTF-8. The last must be dropped without making the whole reply fail.
    shell.launch_arguments = {(dir / "X.PDF").string(), "--flag", (dir / "missing.pdf").string(),
                              (dir / "folder.pdf").string(), "Ünïcode.PDF", "X.PDF", std::string("bad\xff.pdf")};
    JobControl jobs;
    auto reply = call(shell, jobs, "startup_files");
    ASSERT_TRUE(reply);
    // The texts come back as passed and in order: relative paths stay relative, and X.PDF is
    // listed twice because its two spellings are not merged.
    EXPECT_EQ(*reply, Json::array({(dir / "X.PDF").string(), "Ünïcode.PDF", "X.PDF"}));
}

TEST(InspectFiles, SizesAndZeroForTheUnreadable) {
    TestFolder dir;
    write_text(dir / "a.pdf", std::string(1234, 'x'));
    FakeShell shell;
    JobControl jobs;
    const std::string a = (dir / "a.pdf").string(), missing = (dir / "missing.pdf").string();
    // The missing path comes first, so the test also shows that it does not stop the ones after
    // it.
    auto reply = call(shell, jobs, "inspect_files", Json{{"paths", {missing, a, a}}});
    ASSERT_TRUE(reply);
    // The reply is keyed by path, so the repeated path gives one entry. An unreadable file counts
    // as 0 bytes and is not an error.
    EXPECT_EQ(*reply, (Json{{missing, 0}, {a, 1234}}));
    // No paths give an empty object, not null.
    EXPECT_EQ(call(shell, jobs, "inspect_files", Json{{"paths", Json::array()}}), Reply(Json::object()));
}

TEST(ScanPdfFolder, PdfFilesSortedByLowerCasedRelativePath) {
    TestFolder dir;
    // Three names must be left out: "c.pdfx" and "d.txt" have other extensions, and ".pdf" has
    // none at all.
    for (const char* name : {"b.pdf", "a.PDF", "c.pdfx", ".pdf", "d.txt", "Z.pdf", "ä.pdf", "B2.pdf"})
        write_text(dir / name, "12345");
    // A folder whose own name ends in ".pdf" is not listed as a file but is still entered.
    fs::create_directories(dir / "Sub" / "deeper.pdf");
    write_text(dir / "Sub" / "e.pdf", "1");
    write_text(dir / "Sub" / "deeper.pdf" / "f.pdf", "1");
    // Names are compared in lower case, byte by byte: "b.pdf" comes before "b2.pdf" because "."
    // sorts before "2", and "ä" follows "z" because its UTF-8 bytes are above all ASCII letters.
    EXPECT_EQ(scan(dir.path(), false), (std::vector<std::string>{"a.PDF", "b.pdf", "B2.pdf", "Z.pdf", "ä.pdf"}));
    EXPECT_EQ(scan(dir.path(), true), (std::vector<std::string>{"a.PDF", "b.pdf", "B2.pdf", "Sub/deeper.pdf/f.pdf",
                                                                 "Sub/e.pdf", "Z.pdf", "ä.pdf"}));

    FakeShell shell;
    JobControl jobs;
    // The trailing slash must not turn into a double one in the returned paths.
    auto reply = call(shell, jobs, "scan_pdf_folder", Json{{"path", dir.path().string() + "/"}, {"recursive", true}});
    ASSERT_TRUE(reply);
    // Index 4 of the recursive order checked above is Sub/e.pdf.
    const Json& e = (*reply)[4];
    EXPECT_EQ(e, (Json{{"path", dir.path().string() + "/Sub/e.pdf"}, {"relativePath", "Sub/e.pdf"}, {"size", 1}}));
    EXPECT_EQ((*reply)[0]["size"], 5);
}

TEST(ScanPdfFolder, FailuresAreTheSystemsText) {
    TestFolder dir;
    write_text(dir / "file.pdf", "x");
    fs::create_directory(dir / "empty");
    std::string error;
    // The path is a PDF, but a scan needs a folder and does not fall back to listing the single
    // file.
    EXPECT_TRUE(scan(dir / "file.pdf", true, &error).empty());
    EXPECT_EQ(error, "Not a directory (os error 20)");
    scan(dir / "missing", false, &error);
    EXPECT_EQ(error, "No such file or directory (os error 2)");
    // An empty folder is a success; the error left by the previous scan is cleared.
    EXPECT_TRUE(scan(dir / "empty", true, &error).empty());
    EXPECT_EQ(error, "");
}

TEST(ScanPdfFolder, LinkLoopsEnd) {
    TestFolder dir;
    fs::create_directories(dir / "a" / "b");
    write_text(dir / "a" / "b" / "x.pdf", "x");
    // This link leads back to an ancestor, so following it blindly would give a/b/up/b/up and so
    // on without end.
    fs::create_directory_symlink(dir / "a", dir / "a" / "b" / "up");
    // A second way to the same folder. "a" is walked before "alias", so the file is listed under
    // a/b.
    fs::create_directory_symlink(dir / "a" / "b", dir / "alias");
    EXPECT_EQ(scan(dir.path(), true), (std::vector<std::string>{"a/b/x.pdf"}));
}

// Each folder holds two links to the next: without walking each folder once,
// the one PDF at the bottom would come back 2^levels times.
TEST(ScanPdfFolder, FolderReachedByManyLinksIsWalkedOnce) {
    TestFolder dir;
    constexpr int levels = 12;
    std::string first;
    // The expected path takes the link "a" at each of the 12 levels. Without merging there would
    // be 2^12 = 4096 entries.
    for (int n = 0; n < levels; ++n) first += "a/";
    EXPECT_EQ(scan(make_doubly_linked_folders(dir.path(), levels), true), std::vector<std::string>{first + "x.pdf"});
}

// Which of several paths to one folder is listed: the first in a depth-first
// walk that takes each folder's entries in the order of the final list, be the
// others links or the folder itself. Files are not merged: each link to a file
// is an entry of its own.
TEST(ScanPdfFolder, LinkedFolderIsListedUnderItsFirstPath) {
    TestFolder dir;
    fs::create_directories(dir / "outside");
    write_text(dir / "outside" / "x.pdf", "x");
    fs::create_directories(dir / "in" / "m" / "deep");
    write_text(dir / "in" / "m" / "deep" / "y.pdf", "y");
    write_text(dir / "in" / "m" / "z.pdf", "z");
    fs::create_directory_symlink(dir / "outside", dir / "in" / "b");
    fs::create_directory_symlink(dir / "outside", dir / "in" / "C");
    fs::create_directory_symlink(dir / "in" / "m" / "deep", dir / "in" / "a");
    fs::create_directory_symlink(dir / "in" / "m", dir / "in" / "n");
    fs::create_symlink(dir / "in" / "m" / "z.pdf", dir / "in" / "Z2.pdf");
    // The walk takes a, b, C, m, n, Z2.pdf. "a" claims the deep folder and "b" the outside one, so
    // "C" is skipped, and so is m/deep although it is the real folder. "n" is m again. Z2.pdf
    // stays, although its target is listed as m/z.pdf.
    EXPECT_EQ(scan(dir / "in", true), (std::vector<std::string>{"a/y.pdf", "b/x.pdf", "m/z.pdf", "Z2.pdf"}));
    // Without recursion linked folders are not entered, but a link to a file still counts as a
    // file.
    EXPECT_EQ(scan(dir / "in", false), std::vector<std::string>{"Z2.pdf"});
}

TEST(ScanPdfFolder, RelativePathOrder) {
    // Only the relative path differs between the two entries, so nothing else can decide the
    // order.
    auto less = [](const char* a, const char* b) { return relative_path_less({"", a, 0}, {"", b, 0}); };
    EXPECT_TRUE(less("a.pdf", "B.pdf"));
    EXPECT_TRUE(less("Z.pdf", "ä.pdf"));
    // Lower-casing also covers non-ASCII letters, and "ä" sorts after "z", so the folder part of
    // the other path already decides.
    EXPECT_TRUE(less("Ä.pdf", "z/ä.pdf") == false);
    EXPECT_TRUE(less("ab", "abc"));
    // Names that differ only in case are equivalent, neither one less than the other. Sorting
    // relies on this: a comparison that answered true both ways would break its requirements.
    EXPECT_FALSE(less("ABC", "abc"));
    EXPECT_FALSE(less("abc", "ABC"));
}
