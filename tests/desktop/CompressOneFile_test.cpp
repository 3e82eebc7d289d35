/*
 * Runs compress_one_file on generated PDFs in a temporary folder, then checks both the returned
 * FileResult and what is left on disk. Driver supplies what one call shares with the next: the
 * cancel flag, the reserved output names and the engine. Because the engine is a replaceable
 * callable that runs after the output name is chosen and before the result gets its final name,
 * tests swap it to inject failures or to change files in exactly that gap. Output names and the
 * ".part" file beside them are the state that the checks keep returning to.
 */
#include "CompressOneFile.h"

#include <gtest/gtest.h>

#include "FileModes.h"
#include "FileSystem.h"
#include "PdfFactory.h"
#include "TemporaryFiles.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Runs on the same Driver share one set of reservations, so a name taken by an earlier run stays
// taken. A new Driver starts with none, and then only files on disk can block a name.
struct Driver {
    std::atomic<bool> cancel{false};
    ReservedOutputs reserved;
    // The real engine by default. A test may assign another callable before run, and may put the
    // real one back later, without losing the reservations.
    CompressionEngine engine = compress_document;

    // Fixes the preset to "balanced", so tests vary only the paths, the password and the advanced
    // settings. Leaving out the last two passes empty optionals.
    FileResult run(const fs::path& input, const fs::path& folder, std::optional<std::string> password = {},
                   std::optional<AdvancedCompressionSettings> advanced = {}) {
        return compress_one_file(input.string(), folder, "balanced", cancel, reserved, advanced, password, false,
                                 engine);
    }
};

// A directory iterator gives entries in no specified order, so the names are sorted to make them
// comparable with a fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(CompressOneFile, CompressesIntoANewFolder) {
    TestFolder dir;
    // The upper-case extension must be accepted as a PDF, while the output name below ends in
    // lower-case ".pdf".
    write_photo_pdf(dir / "Report.PDF", 900, 600);
    Driver driver;
    // Neither "out" nor "deeper" exists yet, so the run has to create both levels.
    auto result = driver.run(dir / "Report.PDF", dir / "out" / "deeper");
    // This must be an ASSERT: the lines below dereference optionals that are filled only on
    // success. The error text is dereferenced only when the check fails.
    ASSERT_TRUE(result.success) << *result.error;
    EXPECT_EQ(*result.outputPath, (dir / "out" / "deeper" / "Report-compressed.pdf").string());
    EXPECT_EQ(result.inputBytes, *size_of_file(dir / "Report.PDF"));
    EXPECT_EQ(*result.outputBytes, *size_of_file(*result.outputPath));
    // The reported percentage has to agree with the two reported sizes, whatever the encoder made
    // of the photo.
    EXPECT_EQ(*result.savedPercent, saved_percent(result.inputBytes, *result.outputBytes));
    EXPECT_GT(*result.savedPercent, 50.0);
    EXPECT_EQ(*result.targetDpi, 160u);
    EXPECT_EQ(*result.strategy, "color");
    EXPECT_EQ(result.imagesProcessed, 1u);
    EXPECT_EQ(result.imagesSeen, 1u);
    EXPECT_EQ(result.imagesDownsampled, 1u);
    EXPECT_FALSE(result.error || result.errorCode);
    // The complete listing also shows that no ".part" file stays beside the finished output.
    EXPECT_EQ(names_in(dir / "out" / "deeper"), std::vector<std::string>{"Report-compressed.pdf"});
}

// The first two inputs hold real PDF data, so it is their names that disqualify them: one ends in
// ".bak", and a file called just ".pdf" has a stem but no extension. The folder and the missing
// file have fitting names but are not existing regular files.
TEST(CompressOneFile, InputsThatAreNotPdfFiles) {
    TestFolder dir;
    write_photo_pdf(dir / "report.pdf.bak", 60, 40);
    write_photo_pdf(dir / ".pdf", 60, 40);
    fs::create_directory(dir / "folder.pdf");
    Driver driver;
    for (const char* name : {"report.pdf.bak", ".pdf", "folder.pdf", "missing.pdf"}) {
        auto result = driver.run(dir / name, dir / "out");
        EXPECT_FALSE(result.success) << name;
        EXPECT_EQ(*result.errorCode, "invalid_pdf") << name;
        EXPECT_EQ(*result.error, "Input is not a PDF file") << name;
    }
    // All four are refused before any output folder is made.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The number goes up with each run: the old file blocks the plain name, so the first run gets -2,
// the second -3, the failed one -4 and the last -5. Only -4 has no file on disk, so the jump to -5
// can come only from the reservations that the Driver keeps.
TEST(CompressOneFile, ReservedAndExistingNamesAreSkipped) {
    TestFolder dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    fs::create_directories(dir / "out");
    write_photo_pdf(dir / "one" / "a.pdf", 300, 200);
    write_photo_pdf(dir / "two" / "a.pdf", 300, 200);
    write_text(dir / "out" / "a-compressed.pdf", "older output");
    Driver driver;
    auto first = driver.run(dir / "one" / "a.pdf", dir / "out");
    auto second = driver.run(dir / "two" / "a.pdf", dir / "out");
    // A failed file keeps its name (-4) reserved although nothing is written under it.
    driver.engine = [](auto&&...) -> Result<CompressionStats> { return fail("无法写入 PDF：No space left on device (os error 28)"); };
    auto failed = driver.run(dir / "two" / "a.pdf", dir / "out");
    // Restores the real engine on the same Driver; a new Driver would forget that -4 is reserved.
    driver.engine = compress_document;
    auto last = driver.run(dir / "two" / "a.pdf", dir / "out");
    EXPECT_EQ(fs::path(*first.outputPath).filename(), "a-compressed-2.pdf");
    EXPECT_EQ(fs::path(*second.outputPath).filename(), "a-compressed-3.pdf");
    // The engine's text carries no "code|" prefix, so the code is derived from the system error
    // inside it, although the words before it are in another language.
    EXPECT_EQ(*failed.errorCode, "disk_full");
    EXPECT_EQ(fs::path(*last.outputPath).filename(), "a-compressed-5.pdf");
    EXPECT_EQ(read_bytes(dir / "out" / "a-compressed.pdf"), "older output");
    // In byte order "-" comes before ".", which is why the numbered names precede the plain one.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a-compressed-2.pdf", "a-compressed-3.pdf",
                                                               "a-compressed-5.pdf", "a-compressed.pdf"}));
}

TEST(CompressOneFile, ReservationsIgnoreDotParts) {
    TestFolder dir;
    ReservedOutputs reserved;
    // The lock obtained from reserved is moved into the call, so the test holds no guard of its
    // own when it locks again for the second reservation.
    auto first = reserve_output_path(std::move(*reserved.lock()), dir / "out", "in/y.pdf");
    // Same folder and same file name, spelled with extra "." parts and an empty last part. The
    // test puts no y-compressed.pdf on disk, so the -2 shows that both spellings lead to one
    // reservation.
    auto second = reserve_output_path(std::move(*reserved.lock()), dir / "." / "out" / "." / "", "in/./y.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, dir / "out" / "y-compressed.pdf");
    EXPECT_EQ(*second, dir / "out" / "y-compressed-2.pdf");
}

// The final name is free, so the run gets as far as creating its ".part" file. That creation must
// be exclusive: an existing file gives error 17 instead of being truncated, because it could
// belong to another running program.
TEST(CompressOneFile, StalePartFileFailsAndStays) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    fs::create_directories(dir / "out");
    write_text(dir / "out" / "a-compressed.pdf.part", "stale");
    Driver driver;
    auto result = driver.run(dir / "a.pdf", dir / "out");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(*result.error, "Cannot reserve temporary output: File exists (os error 17)");
    // "File exists" matches none of the specific codes, so the general one remains.
    EXPECT_EQ(*result.errorCode, "processing_error");
    // The clean-up after a failure may remove only a part that this run created itself.
    EXPECT_EQ(read_bytes(dir / "out" / "a-compressed.pdf.part"), "stale");
    EXPECT_FALSE(fs::exists(dir / "out" / "a-compressed.pdf"));
}

// Checking for a free name and later moving the result there are separate steps, and another
// program can act between them. The final step therefore has to fail on an existing name; a plain
// rename would silently replace the file.
TEST(CompressOneFile, NeverReplacesAFileThatAppearedMeanwhile) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    Driver driver;
    const fs::path output = dir / "out" / "a-compressed.pdf";
    driver.engine = [&](const fs::path& in, const CompressionOutput& out, CompressionSettings settings,
                        const std::atomic<bool>* cancel, const std::optional<std::string>& password, bool preserve) {
        // The name was free when it was chosen; the file appears only now, while the engine has
        // control.
        write_text(output, "another program's file");
        return compress_document(in, out, settings, cancel, password, preserve);
    };
    auto result = driver.run(dir / "a.pdf", dir / "out");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(*result.error, "Could not finalize output: File exists (os error 17)");
    EXPECT_EQ(read_bytes(output), "another program's file");
    // The run's own ".part" is gone, and only the foreign file remains.
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"a-compressed.pdf"});
}

// Covers four ways an engine can fail: a failed allocation, another exception, a reported success
// with nothing written, and a returned error of the form "code|message". In the last one the code
// and the message are split at the bar.
TEST(CompressOneFile, EngineFailuresRemoveTheTemporaryFile) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    struct Case {
        CompressionEngine engine;
        // An empty error text means that the message is not compared; for bad_alloc it depends on
        // the standard library.
        std::string code;
        std::string error;
    } cases[] = {
        {[](auto&&...) -> Result<CompressionStats> { throw std::bad_alloc(); }, "out_of_memory", ""},
        {[](auto&&...) -> Result<CompressionStats> { throw std::runtime_error("damaged stream"); }, "processing_error",
         "damaged stream"},
        {[](auto&&...) -> Result<CompressionStats> { return CompressionStats{}; }, "processing_error",
         "The compression engine produced an empty file"},
        {[](auto&&...) -> Result<CompressionStats> { return fail("wrong_password|The PDF password is incorrect"); },
         "wrong_password", "The PDF password is incorrect"},
    };
    for (auto& c : cases) {
        // A Driver per case, so no reservation carries over from the case before.
        Driver driver;
        driver.engine = c.engine;
        auto result = driver.run(dir / "a.pdf", dir / "out");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(*result.errorCode, c.code);
        if (!c.error.empty()) {
            EXPECT_EQ(*result.error, c.error);
        }
        // is_empty throws for a missing folder, so this checks two things: the output folder was
        // created, and nothing was left in it.
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.code;
    }
}

// The program ends at once while the engine writes (its window was closed and
// the wait for running work is over): the part goes with it, so the next run
// finds the name free.
TEST(CompressOneFile, ThePartGoesWhenTheProgramMustEndMeanwhile) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    Driver driver;
    driver.engine = [](auto&&... args) {
        auto stats = compress_document(args...);
        // Runs after the engine has finished writing but before compress_one_file gives the part
        // its final name, so that step no longer finds its file.
        remove_marked_temporaries();
        return stats;
    };
    EXPECT_FALSE(driver.run(dir / "a.pdf", dir / "out").success);
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{});
    // The first Driver still has the plain name reserved. A new one stands for the next program
    // start, where only leftovers on disk could force a number into the name.
    Driver next_run;
    EXPECT_TRUE(next_run.run(dir / "a.pdf", dir / "out").success);
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"a-compressed.pdf"});
}

TEST(CompressOneFile, AnInputWithoutReadablePagesIsInvalid) {
    TestFolder dir;
    // The file has a proper name and exists, so it passes the check on names; the failure comes
    // only once its content is read.
    write_truncated_scan_pdf(dir / "cut.pdf");
    Driver driver;
    auto result = driver.run(dir / "cut.pdf", dir / "out");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(*result.errorCode, "invalid_pdf");
    EXPECT_EQ(*result.error, "The PDF has no readable pages");
    EXPECT_FALSE(result.outputPath);
    // Unlike with a refused name, the output folder already exists at this point, but it holds no
    // part.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(CompressOneFile, CancelBeforeAndAfterTheEngine) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    Driver before;
    // Set before the run, the flag stops it before the output folder is created.
    before.cancel = true;
    auto refused = before.run(dir / "a.pdf", dir / "out");
    EXPECT_EQ(*refused.errorCode, "cancelled");
    EXPECT_EQ(*refused.error, "Compression cancelled");
    EXPECT_FALSE(fs::exists(dir / "out"));

    Driver after;
    // The lambda refers to the Driver that owns it, which is fine because both live until the end
    // of the test.
    after.engine = [&](auto&&... args) {
        auto stats = compress_document(args...);
        // The engine saw the flag unset and completed its work. The run must look at the flag
        // again afterwards and discard the result, or a cancelled job would still deliver a file.
        after.cancel = true;
        return stats;
    };
    auto stopped = after.run(dir / "a.pdf", dir / "out");
    EXPECT_EQ(*stopped.errorCode, "cancelled");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(CompressOneFile, NothingGainedKeepsTheOriginal) {
    TestFolder dir;
    PdfFactory factory;
    // The content only saves and restores the graphics state, so the page has no image that could
    // be made smaller.
    factory.add_page("q Q\n");
    factory.save(dir / "plain.pdf");
    Driver driver;
    auto result = driver.run(dir / "plain.pdf", dir / "out");
    ASSERT_TRUE(result.success) << *result.error;
    EXPECT_TRUE(result.usedOriginal);
    // The label depends on the image count: with the original kept and no images seen it is
    // "no-images", not "already-optimized".
    EXPECT_EQ(*result.strategy, "no-images");
    EXPECT_EQ(*result.savedPercent, 0.0);
    // The output is a byte-for-byte copy of the input, which is also why exactly 0.0 percent is
    // saved.
    EXPECT_EQ(read_bytes(*result.outputPath), read_bytes(dir / "plain.pdf"));
}

TEST(CompressOneFile, AdvancedSettingsAreClamped) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    Driver driver;
    // Both numbers lie below 72. The reported target is 72, not the 160 seen with the preset
    // alone, so the advanced settings take effect but are raised to a lower limit.
    auto result = driver.run(dir / "a.pdf", dir / "out", std::nullopt, AdvancedCompressionSettings{50, 20, false, false});
    ASSERT_TRUE(result.success) << *result.error;
    EXPECT_EQ(*result.targetDpi, 72u);
}

// Someone who may write into the output folder swaps the ".part" for a link to
// another file of the user's, or for a file of their own, while the engine
// works: nothing is written through the name, the result that the engine wrote
// is not delivered under a name that now holds something else, and what was
// planted stays as it is.
TEST(CompressOneFile, APartSwappedMeanwhileIsNeitherWrittenNorDelivered) {
    TestFolder dir;
    write_photo_pdf(dir / "photo.pdf", 300, 200);
    PdfFactory plain;
    plain.add_page("q Q\n");
    plain.save(dir / "plain.pdf");  // nothing to gain: the engine copies the original
    // Each case is copied to in.pdf first, so the part has the same path in all four.
    const fs::path part = dir / "out" / "in-compressed.pdf.part";
    const fs::path victim = dir / "victim.txt";
    struct Case {
        const char* input;
        bool link;  // else another program's file in the part's place
    } cases[] = {{"photo.pdf", true}, {"plain.pdf", true}, {"photo.pdf", false}, {"plain.pdf", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.link ? " link" : " file"));
        // Without this the planted file of the previous case would still occupy the part's name,
        // and the run would fail at reserving it, before the engine starts.
        fs::remove_all(dir / "out");
        fs::copy_file(dir / c.input, dir / "in.pdf", fs::copy_options::overwrite_existing);
        // Written anew for each case, so that damage in one case cannot show up as a failure in
        // the next.
        write_text(victim, "the user's own file");
        Driver driver;
        driver.engine = [&](auto&&... args) {
            // The run has already created its part. Removing the name does not change the output
            // object that was handed to the engine, which still stands for the original file.
            fs::remove(part);
            if (c.link) fs::create_symlink(victim, part);
            else write_text(part, "another program's file");
            return compress_document(args...);
        };
        auto result = driver.run(dir / "in.pdf", dir / "out");
        EXPECT_FALSE(result.success);
        // Compares the optional itself, so a missing error is a failed check and not a dereference
        // of an empty optional.
        EXPECT_EQ(result.error, "Could not finalize output: The file being written was replaced by another file");
        EXPECT_EQ(read_bytes(victim), "the user's own file");
        EXPECT_FALSE(fs::exists(dir / "out" / "in-compressed.pdf"));
        // is_symlink looks at the link and not at its target, so a link that had been replaced by
        // a regular file would be noticed.
        if (c.link) EXPECT_TRUE(fs::is_symlink(part));
        else EXPECT_EQ(read_bytes(part), "another program's file");
    }
}

// The output, compressed or a copy of the original, is as private as the input.
TEST(CompressOneFile, OutputsKeepTheInputsPermissionBits) {
    TestFolder dir;
    write_photo_pdf(dir / "photo.pdf", 300, 200);
    PdfFactory plain;
    plain.add_page("q Q\n");
    plain.save(dir / "plain.pdf");
    // The two inputs take different routes to the output: the photo is recompressed, the plain
    // page is copied. Each route has to set the permission bits.
    for (const char* input : {"photo.pdf", "plain.pdf"}) {
        for (const PermissionCase& c : PERMISSION_CASES) {
            SCOPED_TRACE(std::string(input) + " " + std::to_string(c.input) + " " + std::to_string(c.umask));
            // Has to be in place before the run creates anything, and lasts until the end of this
            // loop pass. Setting permissions explicitly, as the next line does, is not affected by
            // the umask.
            ScopedUmask mask(c.umask);
            fs::permissions(dir / input, static_cast<fs::perms>(c.input));
            fs::remove_all(dir / "out");
            Driver driver;
            auto result = driver.run(dir / input, dir / "out");
            ASSERT_TRUE(result.success) << *result.error;
            // Makes sure that the intended route was really taken; otherwise one of them could go
            // untested.
            EXPECT_EQ(result.usedOriginal, std::string(input) == "plain.pdf");
            EXPECT_EQ(permission_bits(*result.outputPath), static_cast<int>(c.output));
        }
    }
}
