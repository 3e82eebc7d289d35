/*
 * Checks how a result path is opened or shown in its folder. open_result resolves the path,
 * decides between opening it, revealing a file and showing a folder, and passes that on to a
 * launcher. Most tests use a RecordingLauncher, which notes the call as text; the last one runs
 * the system launcher against a script placed first on PATH. Failures come back as error texts.
 */
#include "OpenResult.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "FakeShell.h"
#include "RecordingLauncher.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

TEST(OpenResult, ChoosesWhatToStart) {
    TestFolder dir;
    fs::create_directories(dir / "out");
    write_text(dir / "out" / "a.pdf", "x");
    fs::create_symlink(dir / "out" / "a.pdf", dir / "link.pdf");
    // The temporary folder may itself be reached through a link, so expected paths start from its
    // resolved form.
    const auto canonical = fs::canonical(dir.path()).string();
    // Revealing a file selects the item, revealing a folder shows that folder, and without reveal
    // the path is opened directly. In each case the launcher receives the resolved path: ".." and
    // the trailing slash vanish, and link.pdf becomes out/a.pdf.
    struct Case {
        std::string path;
        bool reveal;
        std::string call;
    } cases[] = {
        {(dir / "out" / "a.pdf").string(), true, "item " + canonical + "/out/a.pdf"},
        {(dir / "out").string(), true, "folder " + canonical + "/out"},
        {(dir / "out" / ".." / "out" / "").string(), false, "open " + canonical + "/out"},
        {(dir / "link.pdf").string(), false, "open " + canonical + "/out/a.pdf"},
    };
    for (const auto& c : cases) {
        RecordingLauncher launcher;
        ASSERT_TRUE(open_result(c.path, c.reveal, launcher)) << c.path;
        EXPECT_EQ(launcher.calls, std::vector<std::string>{c.call});
    }
    // A relative path is resolved against the working folder, so the launcher still gets an
    // absolute one.
    WorkingFolder working(dir / "out");
    RecordingLauncher launcher;
    ASSERT_TRUE(open_result("a.pdf", false, launcher));
    EXPECT_EQ(launcher.calls, std::vector<std::string>{"open " + canonical + "/out/a.pdf"});
}

TEST(OpenResult, MissingPathStartsNothing) {
    TestFolder dir;
    RecordingLauncher launcher;
    // Reported before the launcher is involved, hence without the "Could not open result" prefix
    // that launcher failures get.
    EXPECT_EQ(open_result((dir / "gone.pdf").string(), true, launcher).error(), "Result path no longer exists");
    EXPECT_TRUE(launcher.calls.empty());
    launcher.failure = "No such file or directory (os error 2)";
    EXPECT_EQ(open_result(dir.path().string(), false, launcher).error(),
              "Could not open result: No such file or directory (os error 2)");
}

TEST(OpenResult, ThroughTheDispatcher) {
    TestFolder dir;
    RecordingLauncher launcher;
    Services services;
    // Services holds only a pointer, so the launcher has to live as long as the commands that use
    // it.
    services.launcher = &launcher;
    FakeShell shell;
    JobControl jobs;
    // Success is answered with null, not with an empty reply.
    EXPECT_EQ(call(shell, jobs, "open_result", Json{{"path", dir.path().string()}, {"reveal", false}}, services),
              Reply(Json(nullptr)));
    // "reveal" has no default: leaving it out makes the command fail, and the count below shows
    // that nothing was started.
    EXPECT_FALSE(call(shell, jobs, "open_result", Json{{"path", dir.path().string()}}, services));
    EXPECT_EQ(launcher.calls.size(), 1u);
}

// The desktop's own launcher, with a stand-in xdg-open that records its
// arguments and no session bus: revealing falls back to opening the folder.
TEST(SystemLauncher, StartsTheDefaultHandlerWithAnArgumentVector) {
    TestFolder dir;
    fs::create_directories(dir / "bin");
    const fs::path record = dir / "called";
    // Writes one argument per line to a temporary name and then renames it. The waiting test looks
    // only for the final name, so it cannot read a half-written record.
    write_text(dir / "bin" / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                             record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                                             record.string() + "'\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    // The tests after this one in the same process find their programs again.
    struct RestoredEnvironment {
        // An empty optional marks a variable that was not set, which is different from one set to
        // an empty text and is restored by unsetting it.
        std::map<std::string, std::optional<std::string>> saved;
        explicit RestoredEnvironment(std::initializer_list<const char*> names) {
            for (const char* name : names) {
                const char* value = std::getenv(name);
                // Copied into a string, because the pointer from getenv may no longer be valid
                // after a later setenv.
                saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            }
        }
        ~RestoredEnvironment() {
            for (const auto& [name, value] : saved) {
                if (value) ::setenv(name.c_str(), value->c_str(), 1);
                else ::unsetenv(name.c_str());
            }
        }
    } restored{"PATH", "DBUS_SESSION_BUS_ADDRESS"};
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    // Spaces, a semicolon, a command substitution and quotes: if the name ever passed through a
    // shell, it would be split or would create a file called "pwned".
    const fs::path odd = dir / "a b; $(touch pwned) 'q'.pdf";
    write_text(odd, "x");

    // The launcher does not wait for the program it starts, so the test polls for the record: up
    // to 2400 times, 25 ms apart.
    auto wait_for_record = [&] {
        // A minute at most: the bound only limits how long a failure takes.
        for (int i = 0; i < 2400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string text = read_bytes(record);
        // Removed so that the next wait cannot pick up this record again.
        fs::remove(record);
        return text;
    };
    ASSERT_TRUE(open_result(odd.string(), false, system_launcher()));
    // A single line means that the whole odd name arrived as one argument.
    EXPECT_EQ(wait_for_record(), fs::canonical(odd).string() + "\n");
    ASSERT_TRUE(open_result(odd.string(), true, system_launcher()));
    // The folder and not the file: without a bus no file manager can be asked to select the item.
    EXPECT_EQ(wait_for_record(), fs::canonical(dir.path()).string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // A relative "pwned" would land in the working folder of the started program, so that place is
    // checked as well as the test folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    ::setenv("PATH", (dir / "nothing-here").c_str(), 1);
    // With no xdg-open on PATH, the failed start must come back as an error, even though a
    // successful start is not waited for.
    auto missing = open_result(odd.string(), false, system_launcher());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Could not open result: No such file or directory (os error 2)");
}
