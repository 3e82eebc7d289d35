/*
 * Checks how a free file name is found and how the diagnostics text is written under it.
 * unique_output_path only looks at the folder and proposes a name, while export_diagnostics
 * creates the file, so the writing step must itself refuse an existing name. The export is tested
 * through the dispatcher and, for its last resort, directly.
 */
#include "Diagnostics.h"

#include <gtest/gtest.h>

#include "FakeShell.h"
#include "OutputName.h"
#include "TestFolder.h"

using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

TEST(UniqueOutputPath, NumbersTakenNames) {
    TestFolder dir;
    write_text(dir / "notes", "");
    write_text(dir / "report.pdf", "");
    write_text(dir / "report-2.pdf", "");
    // Anything that holds the name blocks it, a folder as much as a file.
    fs::create_directory(dir / "scan.pdf");
    // The target does not exist, so a test that follows links would call the name free. The link
    // itself takes it.
    fs::create_symlink(dir / "gone.pdf", dir / "link.pdf");
    EXPECT_EQ(unique_output_path(dir.path(), "fresh.pdf"), dir / "fresh.pdf");
    // Without an extension the number goes to the very end.
    EXPECT_EQ(unique_output_path(dir.path(), "notes"), dir / "notes-2.pdf");
    // Counting starts at 2 and stops at the first gap: report-2.pdf is taken, so the result is
    // report-3.pdf.
    EXPECT_EQ(unique_output_path(dir.path(), "report.pdf"), dir / "report-3.pdf");
    EXPECT_EQ(unique_output_path(dir.path(), "scan.pdf"), dir / "scan-2.pdf");
    EXPECT_EQ(unique_output_path(dir.path(), "link.pdf"), dir / "link-2.pdf");
}

TEST(UniqueOutputPath, GivesUpWithANewName) {
    TestFolder dir;
    write_text(dir / "x.txt", "");
    // Takes every number that is tried, from 2 to 9999, which leaves only the "-new" name.
    for (int n = 2; n <= 9999; ++n) write_text(dir / ("x-" + std::to_string(n) + ".txt"), "");
    EXPECT_EQ(unique_output_path(dir.path(), "x.txt"), dir / "x-new.txt");
}

TEST(ExportDiagnostics, WritesTheFiveLinesUnderAFreeName) {
    TestFolder dir;
    FakeShell shell;
    JobControl jobs;
    auto first = call(shell, jobs, "export_diagnostics", Json{{"outputDir", dir.path().string()}});
    ASSERT_TRUE(first) << error_of(first);
    EXPECT_EQ(*first, (dir / "quorvel-diagnostics.txt").string());
    EXPECT_EQ(read_bytes(dir / "quorvel-diagnostics.txt"), diagnostics_text("1.0.0-rc.10"));
#if defined(__x86_64__)
    // Spelled out in full only where the architecture line is known to be x86_64; the comparison
    // above holds everywhere.
    EXPECT_EQ(diagnostics_text("1.0.0-rc.10"),
              "Quorvel diagnostics\nversion=1.0.0-rc.10\nos=linux\narch=x86_64\n"
              "privacy=No PDF content or file paths included\n");
#endif
    auto second = call(shell, jobs, "export_diagnostics", Json{{"outputDir", dir.path().string()}});
    EXPECT_EQ(*second, (dir / "quorvel-diagnostics-2.txt").string());
}

TEST(ExportDiagnostics, MissingFolderFailsAndCreatesNothing) {
    TestFolder dir;
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "export_diagnostics", Json{{"outputDir", (dir / "missing").string()}});
    EXPECT_EQ(error_of(reply), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ExportDiagnostics, NeverReplacesTheUntestedName) {
    TestFolder dir;
    write_text(dir / "quorvel-diagnostics.txt", "");
    for (int n = 2; n <= 9999; ++n) write_text(dir / ("quorvel-diagnostics-" + std::to_string(n) + ".txt"), "");
    // The fallback name is proposed without a look at the disk, so only an exclusive create keeps
    // this file from being overwritten.
    write_text(dir / "quorvel-diagnostics-new.txt", "kept");
    auto written = export_diagnostics(dir.path().string(), "1.0");
    EXPECT_EQ(written.error(), "File exists (os error 17)");
    EXPECT_EQ(read_bytes(dir / "quorvel-diagnostics-new.txt"), "kept");
}
