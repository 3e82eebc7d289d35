/*
 * Drives the update commands by name through call(), the way a page would, and checks their
 * replies, their error texts and their side effects on the shell. The cases go from the built-in
 * site's settings, through refused arguments and the use of that site, to an installer that really
 * starts. Side effects are read from the shell's exit status, the data folder and a recording
 * launcher.
 */
#include "UpdateCommands.h"

#include <gtest/gtest.h>

#include <thread>

#include "InstallerLaunch.h"
#include "RecordingLauncher.h"
#include "UpdateTestSupport.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

namespace {

// A manifest that passes every rule of the built-in site, as JSON text.
std::string built_in_manifest(const std::string& bytes) {
    // `bytes` is pasted in unquoted, so the caller picks its JSON type as well as its value: "0"
    // gives an integer, "1.0" a floating-point number. The URL is built from the built-in base URL
    // so that it belongs to that site.
    return R"({"schema": 1, "version": "2.0.0", "platform": ")" + std::string(update_platform()) + R"(", "url": ")" +
           built_in_update_site().base_url + R"(Quorvel.run", "sha256": ")" + std::string(64, 'a') +
           R"(", "bytes": )" + bytes + R"(, "publishedAt": "today"})";
}

}  // namespace

TEST(UpdateCommands, BuiltInSite) {
    const auto site = built_in_update_site();
    EXPECT_EQ(site.base_url, QUORVEL_EXPECTED_UPDATE_BASE_URL);
    EXPECT_EQ(site.manifest_timeout, std::chrono::seconds(5));
    EXPECT_EQ(site.download_timeout, std::chrono::seconds(600));
    EXPECT_TRUE(site.test_ca_file.empty());
#if defined(__x86_64__)
    // The platform name depends on the processor, so it is checked on x86-64 builds alone.
    EXPECT_EQ(update_platform(), "linux-x86_64");
#endif
}

// Missing, null and ill-typed arguments are refused before any body runs.
TEST(UpdateCommands, ArgumentErrors) {
    TestFolder folder;
    UpdateShell shell;
    shell.data_dir = folder / "data";
    JobControl jobs;
    // `key` must appear in the error together with the command name, and `reason` is a fragment
    // expected anywhere in the same text. For example, the six-element array must be reported with
    // "array of 7", and a size of 1.0 must be blamed on the field `bytes`.
    struct Case {
        std::string command;
        std::optional<std::string> args;  // none: a raw byte payload
        std::string key;
        std::string reason;
    } cases[] = {
        {"download_update", "{}", "manifest", "missing"},
        {"download_update", R"({"manifest": null})", "manifest", "found null"},
        {"download_update", R"({"manifest": "latest.json"})", "manifest", "found string"},
        {"download_update", R"({"manifest": [1, 2, 3, 4, 5, 6]})", "manifest", "array of 7"},
        {"download_update", R"({"manifest": )" + built_in_manifest("1.0") + "}", "manifest", "field `bytes`"},
        {"download_update", std::nullopt, "manifest", "bytes payload"},
        {"install_update", "{}", "path", "missing"},
        {"install_update", R"({"path": null})", "path", "string"},
        {"install_update", R"({"path": 7})", "path", "string"},
        {"open_update_download", R"({"url": ["x"]})", "url", "string"},
        {"open_update_download", std::nullopt, "url", "bytes payload"},
    };
    for (const auto& c : cases) {
        std::optional<Json> args;
        // Leaving `args` empty stands for the raw byte payload, which differs from "{}", an object
        // that lacks the key.
        if (c.args) args = Json::parse(*c.args);
        auto reply = call(shell, jobs, c.command, args);
        ASSERT_FALSE(reply) << c.command << " " << c.args.value_or("bytes");
        const std::string error = error_of(reply);
        EXPECT_NE(error.find("`" + c.key + "` of command `" + c.command + "`"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // An exit status still at -1 shows that no install_update case ended the program, and the
    // absent data folder that no download_update case began to store anything.
    EXPECT_EQ(shell.exit_status, -1);
    EXPECT_FALSE(fs::exists(shell.data_dir));
}

// The commands use the site fixed at build time.
TEST(UpdateCommands, UseTheBuiltInSite) {
    TestFolder folder;
    UpdateShell shell;
    shell.data_dir = folder / "data";
    JobControl jobs;
    RecordingLauncher launcher;
    Services services;
    services.launcher = &launcher;
    const std::string page = built_in_update_site().base_url + "Quorvel.run";
    auto opened = call(shell, jobs, "open_update_download", Json{{"url", page}}, services);
    ASSERT_TRUE(opened) << error_of(opened);
    EXPECT_EQ(*opened, Json(nullptr));
    // Comparing the whole list proves that the launcher was called exactly once, with the URL
    // unchanged.
    EXPECT_EQ(launcher.calls, std::vector<std::string>{"open " + page});
    EXPECT_EQ(error_of(call(shell, jobs, "open_update_download", Json{{"url", "https://elsewhere.test/downloads/"}},
                            services)),
              "Invalid update download URL");

    // Read whole from the page's JSON, then refused for its zero size before
    // any folder is made.
    auto refused = call(shell, jobs, "download_update", Json::parse(R"({"manifest": )" + built_in_manifest("0") + "}"));
    // This message differs from the argument errors above: the manifest was decoded in full and
    // then failed the rules on its values.
    EXPECT_EQ(error_of(refused), "Update manifest failed validation");
    EXPECT_FALSE(fs::exists(shell.data_dir));

    // The built-in site of a test build is not reachable; the check says so.
    auto checked = call(shell, jobs, "check_for_update", std::nullopt);
    ASSERT_FALSE(checked);
    // Just the prefix is compared, because the rest depends on how the connection fails on the
    // machine at hand.
    EXPECT_TRUE(error_of(checked).starts_with("Could not check for updates: ")) << error_of(checked);
}

TEST(UpdateCommands, InstallUpdateRepliesNullAndEndsTheProgram) {
    TestFolder folder;
    UpdateShell shell;
    shell.data_dir = folder / "data";
    JobControl jobs;
    const fs::path installer = folder / "data" / "updates" / "Quorvel-update-2.0.0.run";
    fs::create_directories(installer.parent_path());
    write_text(installer, "#!/bin/sh\n: > \"$0.started\"\n");
    fs::permissions(installer, fs::perms::owner_all);
    auto reply = call(shell, jobs, "install_update", Json{{"path", installer.string()}});
    ASSERT_TRUE(reply) << error_of(reply);
    EXPECT_EQ(*reply, Json(nullptr));
    // The command asks the shell to exit with status 0, which the fake shell records, so the test
    // can go on.
    EXPECT_EQ(shell.exit_status, 0);
    // The script runs in a process of its own and may finish after the reply, so its marker is
    // polled for up to 400 × 25 ms, or 10 seconds. The loop ends early once the file appears; the
    // check after it tells success from a time-out.
    for (int i = 0; i < 400 && !fs::exists(installer.string() + ".started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(fs::exists(installer.string() + ".started"));
}
