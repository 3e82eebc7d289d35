// Runs the built console program as a user would and reads what it prints.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>


#include "BoundSocket.h"
#include "ConsoleRun.h"
#include "PdfFactory.h"

using namespace quorvel::test;

// A refused command line ends with status 2 and the usage text on standard error alone, which sets
// it apart from a failed document, whose status is 1.
TEST(Console, UsageForAnythingItDoesNotKnow) {
    TestFolder dir;
    // The rows cover an empty line, a command word in the wrong case with otherwise complete
    // arguments, help words that get no special treatment, and two known commands one argument
    // short. None of the files named is created, so status 2 shows that the line is judged by its
    // shape before a file is looked at.
    std::vector<std::vector<std::string>> lines = {
        {}, {"Compress", "a.pdf", "b.pdf"}, {"help"}, {"--help"}, {"compress", "a.pdf"}, {"watch", "in"},
    };
    for (auto& args : lines) {
        Outcome r = cli(dir, args);
        // The first row is empty and has no args[0] to name in the failure message.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Console, CompressPrintsTheSummaryLine) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    // Neither `deep` nor `deep/er` exists, so the run has to make both. The word after the profile
    // is tolerated here, whereas the document commands answer a surplus argument with the usage
    // text.
    Outcome r = cli(dir, {"compress", "in.pdf", "deep/er/out.pdf", "high", "extra"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in.pdf -> deep/er/out.pdf (images 1/1, downsampled 1)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_LT(std::filesystem::file_size(dir / "deep/er/out.pdf"), std::filesystem::file_size(dir / "in.pdf"));
    // Only the finished file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "deep/er"), {}), 1);
}

TEST(Console, ProfileWordPicksThePreset) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf", 2400, 1600);
    // The outputs high.pdf and High.pdf differ by case only, so this test needs a file system that
    // tells case apart; elsewhere the second run would hit the first one's file.
    ASSERT_EQ(cli(dir, {"compress", "in.pdf", "high.pdf", "high"}).status, 0);
    // A profile word is matched exactly and an unknown one is no error: `High` falls back to the
    // preset used when no word is given, as the byte comparison with balanced.pdf shows.
    ASSERT_EQ(cli(dir, {"compress", "in.pdf", "High.pdf", "High"}).status, 0);
    ASSERT_EQ(cli(dir, {"compress", "in.pdf", "balanced.pdf"}).status, 0);
    ASSERT_EQ(cli(dir, {"compress", "in.pdf", "smallest.pdf", "smallest"}).status, 0);
    // The second half of the file identifier depends on the clock: compare without it.
    auto without_id = [](std::string bytes) { return bytes.erase(bytes.find("/ID ["), 74); };
    // The identifier has to be there: if find came back with npos, erase would throw and fail the
    // test instead of comparing whole files.
    EXPECT_EQ(without_id(read_bytes(dir / "High.pdf")), without_id(read_bytes(dir / "balanced.pdf")));
    EXPECT_GT(std::filesystem::file_size(dir / "high.pdf"), std::filesystem::file_size(dir / "balanced.pdf"));
    EXPECT_GT(std::filesystem::file_size(dir / "balanced.pdf"), std::filesystem::file_size(dir / "smallest.pdf"));
}

TEST(Console, FailuresShowTheMessagePartAndLeaveNoFile) {
    TestFolder dir;
    write_photo_pdf(dir / "locked.pdf", 600, 400, PdfEncryption{"secret", "owner"});
    // This text file serves twice: as an input that is no PDF, and as a path part that cannot be a
    // folder for `note.pdf/out.pdf`.
    write_text(dir / "note.pdf", "not a pdf");
    Outcome locked = cli(dir, {"compress", "locked.pdf", "out.pdf"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "This PDF is password protected\n");
    EXPECT_EQ(locked.out, "");
    // The input is checked before anything is made for the output.
    Outcome unwritable = cli(dir, {"compress", "locked.pdf", "note.pdf/out.pdf"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "This PDF is password protected\n");
    Outcome note = cli(dir, {"compress", "note.pdf", "out.pdf"});
    EXPECT_EQ(note.status, 1);
    EXPECT_FALSE(note.err.empty());
    // Errors are built as a code, a bar and a message, as in `invalid_pdf|...`. A single compress
    // prints only what follows the bar, while watch prints the whole text.
    EXPECT_EQ(note.err.find('|'), std::string::npos);
    // Two inputs and two capture files make 4, so a fifth entry would be an output or a partial
    // file left by one of the three failed runs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);  // inputs and captures

    // Written only after the count above, which a third input would raise to 5.
    write_photo_pdf(dir / "in.pdf", 600, 400);
    std::string before = read_bytes(dir / "in.pdf");
    // The two spellings differ as text but name one file, so comparing the arguments as strings
    // would not be enough to protect the input.
    Outcome same = cli(dir, {"compress", "in.pdf", "./in.pdf"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(read_bytes(dir / "in.pdf"), before);
}

// A damaged scan ends in an error with its reason, not in an empty PDF reported as a success.
TEST(Console, AnInputWithoutReadablePagesFails) {
    TestFolder dir;
    write_truncated_scan_pdf(dir / "cut.pdf");
    Outcome cut = cli(dir, {"compress", "cut.pdf", "out.pdf"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "The PDF has no readable pages\n");
    EXPECT_EQ(cut.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(Console, NotSmallerLeavesAnExactCopy) {
    TestFolder dir;
    PdfFactory f;
    // These operators save and restore the graphics state and draw nothing, so there is nothing to
    // shrink. The input's own bytes then go out unchanged, and the run still counts as a success
    // with 0 of 0 images.
    f.add_page("q Q\n");
    f.save(dir / "in.pdf");
    Outcome r = cli(dir, {"compress", "in.pdf", "out.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in.pdf -> out.pdf (images 0/0, downsampled 0)\n");
    EXPECT_EQ(read_bytes(dir / "out.pdf"), read_bytes(dir / "in.pdf"));
}

TEST(Console, WatchCompressesNewPdfsUntilInterrupted) {
    TestFolder dir;
    std::filesystem::create_directories(dir / "in");
    write_photo_pdf(dir / "in/a.pdf", 600, 400);
    write_photo_pdf(dir / "in/B.PDF", 600, 400);
    write_photo_pdf(dir / "in/.pdf", 600, 400);
    write_text(dir / "in/broken.pdf", "not a pdf");
    write_text(dir / "in/notes.txt", "ignored");
    std::filesystem::create_directories(dir / "out");
    // The placeholder is deliberately no PDF, so any rewrite of done.pdf would change its bytes
    // and show in the check below.
    write_text(dir / "out/done.pdf", "already there");
    write_photo_pdf(dir / "in/done.pdf", 600, 400);

    Outcome r = cli(dir, {"watch", "in", "out"}, 8);  // room for two passes on a slow machine
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("Watching in (Ctrl+C to stop)\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("in/a.pdf -> out/a.pdf (images "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in/B.PDF -> out/B.PDF (images "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "out/a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/B.PDF"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/broken.pdf"));
    EXPECT_EQ(read_bytes(dir / "out/done.pdf"), "already there");
    // The broken file is tried, and reported with its whole error text, on every pass.
    std::size_t reports = 0;
    for (auto at = r.err.find("in/broken.pdf: invalid_pdf|"); at != std::string::npos;
         at = r.err.find("in/broken.pdf: invalid_pdf|", at + 1))
        ++reports;
    EXPECT_GE(reports, 2u) << r.err;
    // Each input is compressed once: a result present means done.
    std::size_t a_lines = 0;
    for (auto at = r.out.find("in/a.pdf ->"); at != std::string::npos; at = r.out.find("in/a.pdf ->", at + 1))
        ++a_lines;
    // The broken file's two reports prove that a second pass took place, so a single line here
    // means that this pass skipped a.pdf.
    EXPECT_EQ(a_lines, 1u);
}

// A named pipe, a device and a socket with PDF names are refused as they open,
// never waited on: each gets its error line on every pass, and the PDF
// beside them is compressed.
TEST(Console, WatchRefusesWhatIsNoRegularFileAndGoesOn) {
    TestFolder dir;
    std::filesystem::create_directories(dir / "in");
    // Nothing ever opens the writing end, so a plain blocking open of this pipe would hold up the
    // pass for good.
    ASSERT_EQ(::mkfifo((dir / "in/a.pdf").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "in/b.pdf");
    BoundSocket socket(dir / "in/c.pdf");
    ASSERT_TRUE(socket.bound());
    write_photo_pdf(dir / "in/d.pdf", 600, 400);
    const std::string lines[] = {"in/a.pdf: invalid_pdf|Not a regular file (a pipe)\n",
                                 "in/b.pdf: invalid_pdf|Not a regular file (a device)\n",
                                 "in/c.pdf: invalid_pdf|Not a regular file (a socket)\n"};
    // Finding a line twice shows that a later pass reached the same entry, and so that the first
    // pass got beyond it. The capture is read afresh on each call because the program is still
    // writing to it.
    auto each_reported_twice = [&] {
        const std::string err = read_bytes(dir / ".err");
        for (const auto& line : lines) {
            const auto first = err.find(line);
            if (first == std::string::npos || err.find(line, first + 1) == std::string::npos) return false;
        }
        return true;
    };

    pid_t pid = start_cli(dir, {"watch", "in", "out"}, dir / ".err");
    ASSERT_GT(pid, 0);
    wait_while_running(pid, [&] { return each_reported_twice() && std::filesystem::exists(dir / "out/d.pdf"); });
    // Checked before the signal is sent, so that a program that ended by itself is not taken for
    // one stopped by SIGINT.
    EXPECT_TRUE(still_running(pid));
    ::kill(pid, SIGINT);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    EXPECT_TRUE(each_reported_twice()) << read_bytes(dir / ".err");
    EXPECT_EQ(read_bytes(dir / "out/d.pdf").rfind("%PDF-", 0), 0u);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) EXPECT_FALSE(std::filesystem::exists(dir / "out" / name));
}

TEST(Console, WatchIntoItsOwnFolderCompressesNothing) {
    TestFolder dir;
    std::filesystem::create_directories(dir / "in");
    write_photo_pdf(dir / "in/a.pdf", 600, 400);
    std::string before = read_bytes(dir / "in/a.pdf");
    Outcome r = cli(dir, {"watch", "in", "in"}, 2);
    // With one folder for both roles, the output path of a.pdf is a.pdf itself. It exists already
    // and so counts as done, which leaves the greeting as the only line.
    EXPECT_EQ(r.out, "Watching in (Ctrl+C to stop)\n");
    EXPECT_EQ(read_bytes(dir / "in/a.pdf"), before);
}
