/*
 * Starts real shell scripts as installers and checks what they saw, which paths are accepted, and
 * when the program is asked to end. Each script writes a marker file beside itself; the tests wait
 * for that file because the installer runs on its own after install_update returns. The shell's
 * exit_status shows whether the program was told to end, with -1 meaning it was not. The last test
 * covers opening the download page, with a recording launcher in place of a real one.
 */
#include "InstallerLaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "DownloadPage.h"
#include "RecordingLauncher.h"
#include "UpdateTestSupport.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

namespace {

// A descriptor of the test's own that an installer must not inherit.
constexpr int LEAK_CANDIDATE = 57;

// An installer that writes what it found about itself next to itself.
void write_installer(const fs::path& path, fs::perms permissions = fs::perms::owner_all) {
    fs::create_directories(path.parent_path());
    // Field 6 of /proc/PID/stat is the session id, which equals the process id only for a
    // session's leader; the installer names used here hold no spaces that would shift the fields.
    // The report is written to a .tmp file and then renamed, so a marker that exists is already
    // complete.
    write_text(path, "#!/bin/sh\n"
                     "marker=\"$0.marker\"\n"
                     "{\n"
                     "  echo \"arguments=$#\"\n"
                     "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo session=own || echo session=shared\n"
                     "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                     "  [ -e /proc/$$/fd/" + std::to_string(LEAK_CANDIDATE) + " ] && echo leaked=yes || echo leaked=no\n"
                     "  echo \"prefix=${QUORVEL_INSTALL_PREFIX-unset}\"\n"
                     "} > \"$marker.tmp\"\n"
                     "mv \"$marker.tmp\" \"$marker\"\n");
    // Set after writing, so that a script can be left without its execute bit.
    fs::permissions(path, permissions);
}

// Waits for the installer's marker and returns its text. Existence is enough to wait for, since
// the script renames the finished file into place.
std::string wait_for_marker(const fs::path& installer) {
    const fs::path marker = installer.string() + ".marker";
    // A minute at most: the bound only limits how long a failure takes.
    for (int i = 0; i < 2400 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return read_bytes(marker);
}

}  // namespace

// Gives each test a shell whose data folder exists and holds an empty updates folder.
class InstallUpdate : public ::testing::Test {
  protected:
    InstallUpdate() {
        shell.data_dir = folder / "data";
        fs::create_directories(updates);
    }
    TestFolder folder;
    UpdateShell shell;
    // Declared after `folder` because its initializer uses it; members are built in the order of
    // declaration, before the constructor's body creates the folder.
    const fs::path updates = folder / "data" / "updates";
};

// Starts the installer without arguments in a session of its own, with no
// terminal input, none of the program's descriptors and the prefix that the
// running program came from; then asks the shell to end with status 0.
TEST_F(InstallUpdate, StartsTheInstallerAndEndsTheProgram) {
    const fs::path installer = updates / "Quorvel-update-2.0.0.run";
    write_installer(installer);
    int leaked = ::open("/dev/null", O_RDONLY);
    // A descriptor made by dup2 is not closed on exec, so the installer would inherit this one
    // unless the launch closes it.
    ASSERT_EQ(::dup2(leaked, LEAK_CANDIDATE), LEAK_CANDIDATE);
    ::close(leaked);
    ::setenv(INSTALL_PREFIX_VARIABLE, "/somewhere/else", 1);

    // The prefix variable holds a wrong value during this call, so the marker shows whether the
    // launch replaces it or merely passes it on.
    auto started = install_update(shell, installer.string());
    ::close(LEAK_CANDIDATE);
    ::unsetenv(INSTALL_PREFIX_VARIABLE);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(shell.exit_status, 0);
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // The prefix is the folder above bin: a program at /opt/q/bin/tests gives /opt/q. The test
    // program itself therefore has to be placed in a folder named bin.
    ASSERT_EQ(program.parent_path().filename(), "bin");
    EXPECT_EQ(wait_for_marker(installer), "arguments=0\nsession=own\nstdin=/dev/null\nleaked=no\nprefix=" +
                                              program.parent_path().parent_path().string() + "\n");
}

// Only installer names in the installer folder or below it, judged by their
// canonical paths.
TEST_F(InstallUpdate, AcceptsOnlyInstallersOfTheFolder) {
    const std::string invalid = "Invalid update installer path";
    const std::string missing = "Downloaded installer no longer exists";
    write_installer(updates / "Quorvel-update-2.0.0.run");
    write_installer(updates / "sub" / "Quorvel-update-2.0.0.run");
    write_installer(updates / "quorvel-update-2.0.0.run");
    write_installer(updates / "Quorvel-update-2.0.0.RUN");
    write_installer(updates / "Quorvel-update-2.0.0.exe");
    write_installer(folder / "elsewhere" / "Quorvel-update-2.0.0.run");
    // Its path begins with the same text as the updates folder, so comparing plain strings instead
    // of whole path components would let it through.
    write_installer(folder / "data" / "updates-old" / "Quorvel-update-2.0.0.run");
    // The link lies in the folder under a valid name, but its canonical path is elsewhere.
    fs::create_symlink(folder / "elsewhere" / "Quorvel-update-2.0.0.run", updates / "Quorvel-update-link.run");
    // Passes the path checks and fails only when it is executed.
    write_installer(updates / "Quorvel-update-locked.run", fs::perms::owner_read | fs::perms::owner_write);
    // The relative case starts from here: ../sub/../Quorvel-update-2.0.0.run comes out as the
    // installer directly in updates.
    WorkingFolder here(updates / "sub");
    // A path that does not exist, the empty one included, is reported as missing; one that exists
    // but has the wrong name or place is invalid.
    struct Case {
        std::string path;
        std::string error;  // empty: started
        std::string started;
    } cases[] = {
        {(updates / "Quorvel-update-2.0.0.run").string(), "", "Quorvel-update-2.0.0.run"},
        {"../sub/../Quorvel-update-2.0.0.run", "", "Quorvel-update-2.0.0.run"},
        {(updates / "sub" / "Quorvel-update-2.0.0.run").string(), "", "sub/Quorvel-update-2.0.0.run"},
        {(updates / "quorvel-update-2.0.0.run").string(), invalid, ""},
        {(updates / "Quorvel-update-2.0.0.RUN").string(), invalid, ""},
        {(updates / "Quorvel-update-2.0.0.exe").string(), invalid, ""},
        {(updates / "Quorvel-update-link.run").string(), invalid, ""},
        {(folder / "elsewhere" / "Quorvel-update-2.0.0.run").string(), invalid, ""},
        {(folder / "data" / "updates-old" / "Quorvel-update-2.0.0.run").string(), invalid, ""},
        {updates.string(), invalid, ""},
        {(updates / "Quorvel-update-9.run").string(), missing, ""},
        {"", missing, ""},
        {(updates / "Quorvel-update-locked.run").string(),
         "Could not launch update installer: Permission denied (os error 13)", ""},
    };
    for (const auto& c : cases) {
        // Reset for each case, since an earlier start leaves 0 behind.
        shell.exit_status = -1;
        auto result = install_update(shell, c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.path << ": " << result.error();
            EXPECT_EQ(shell.exit_status, 0) << c.path;
            const fs::path started = updates / c.started;
            EXPECT_NE(wait_for_marker(started), "") << c.path;
            // The first two cases start the same file, so a marker left by the first would satisfy
            // the wait for the second.
            fs::remove(started.string() + ".marker");
            continue;
        }
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
        EXPECT_EQ(shell.exit_status, -1) << c.path;
    }
    // Gives an installer that was started wrongly a moment to write its marker before the checks
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "Quorvel-update-2.0.0.run.marker"));
    EXPECT_FALSE(fs::exists(folder / "data" / "updates-old" / "Quorvel-update-2.0.0.run.marker"));
}

TEST_F(InstallUpdate, NeedsTheInstallerFolder) {
    write_installer(updates / "Quorvel-update-2.0.0.run");
    UpdateShell no_data;
    EXPECT_EQ(install_update(no_data, (updates / "Quorvel-update-2.0.0.run").string()).error(), "unknown path");
    UpdateShell other;
    // This folder is never created, so looking up its installer folder fails and the system's
    // error is passed on as it is.
    other.data_dir = folder / "other";
    EXPECT_EQ(install_update(other, (updates / "Quorvel-update-2.0.0.run").string()).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(other.exit_status, -1);
}

TEST(OpenUpdateDownload, OpensOnlyPagesOfTheSite) {
    // The URL must begin with this text exactly, including the case of its letters and the final
    // slash. Spaces, tabs and single quotes may follow, while a double quote, line feed or
    // carriage return is refused.
    const std::string base = "https://downloads.example.test/downloads/";
    struct Case {
        std::string url;
        bool opened;
    } cases[] = {
        {base, true},
        {base + "Quorvel 2.0\t.run?x=1&y='2'", true},
        {base + "a\"b", false},
        {base + "a\nb", false},
        {base + "a\rb", false},
        {base.substr(0, base.size() - 1), false},
        {"HTTPS://downloads.example.test/downloads/", false},
        {"http://downloads.example.test/downloads/x", false},
        {"https://downloads.example.test.evil/downloads/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        RecordingLauncher launcher;
        auto result = open_update_download(c.url, base, launcher);
        if (c.opened) {
            EXPECT_TRUE(result) << c.url;
            // The launcher gets the URL unchanged, with its space and tab unescaped.
            EXPECT_EQ(launcher.calls, std::vector<std::string>{"open " + c.url});
        } else {
            EXPECT_EQ(result.error(), "Invalid update download URL") << c.url;
            EXPECT_TRUE(launcher.calls.empty()) << c.url;
        }
    }
    RecordingLauncher broken;
    // The launcher's own error is kept and given a prefix.
    broken.failure = "No such file or directory (os error 2)";
    EXPECT_EQ(open_update_download(base, base, broken).error(),
              "Could not open update download: No such file or directory (os error 2)");
}
