// The real program under Xvfb, driven through WebKitWebDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "AppContext.h"
#include "ContentSecurityPolicy.h"
#include "EmbeddedUiFiles.h"
#include "PNG.h"
#include "PdfFactory.h"
#include "ScriptHash.h"
#include "TestFolder.h"
#include "WindowTest.h"

using namespace quorvel;
using namespace quorvel::desktop;
using quorvel::testing::Json;
using quorvel::testing::ProgramLaunch;
using quorvel::testing::WebDriverSession;
using quorvel::testing::BRIDGE_CALL;
using quorvel::testing::WindowTest;

namespace {

using quorvel::test::write_photo_pdf;

class DesktopWindow : public WindowTest {
  protected:
    // A launcher that records the program's exit status in a file.
    std::filesystem::path status_recording_launcher() {
        auto launcher = folder / "launch.sh";
        write_text(launcher, "#!/bin/sh\n'" + std::string(QUORVEL_DESKTOP) + "' \"$@\"\necho $? > '" +
                                 (folder / "status").string() + "'\n");
        chmod(launcher.c_str(), 0755);
        return launcher;
    }

    // The launcher's shell creates the file before it writes the status.
    std::string recorded_status() {
        std::string status;
        for (int i = 0; i < 200 && !(status = read_bytes(folder / "status")).ends_with('\n'); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return status;
    }
};

TEST_F(DesktopWindow, OpensCentredAtItsSizeAndKeepsItsMinimum) {
    auto session = open();
    ASSERT_TRUE(session);
    auto rect = session->command("GET", "/window/rect");
    ASSERT_TRUE(rect) << rect.error();
    auto screen = run(*session, "return [screen.width, screen.height, innerWidth, innerHeight]");
    EXPECT_EQ((*rect)["width"], 1000);
    EXPECT_EQ((*rect)["height"], 660);
    EXPECT_EQ(screen[2], 1000);
    EXPECT_EQ(screen[3], 660);
    EXPECT_EQ((*rect)["x"], (screen[0].get<int>() - 1000) / 2);
    EXPECT_EQ((*rect)["y"], (screen[1].get<int>() - 660) / 2);

    ASSERT_TRUE(session->command("POST", "/window/rect", {{"width", 400}, {"height", 300}}));
    auto inner = run(*session, "return [innerWidth, innerHeight]");
    EXPECT_EQ(inner, Json::array({820, 560}));
}

TEST_F(DesktopWindow, ServesThePageUnderItsPolicyWithTheScriptHash) {
    auto session = open();
    ASSERT_TRUE(session);
    // An inline script is refused; the refusal reports the policy the page
    // was served with.
    auto violation = session->execute_async(R"(
        const done = arguments[0];
        document.addEventListener("securitypolicyviolation", (e) => done({ policy: e.originalPolicy, directive: e.violatedDirective }));
        const script = document.createElement("script");
        script.textContent = "window.inlineRan = true";
        document.body.appendChild(script);
        setTimeout(() => done(null), 3000);
    )");
    ASSERT_TRUE(violation) << violation.error();
    ASSERT_TRUE(violation->is_object()) << "the inline script was not refused";
    EXPECT_EQ((*violation)["directive"].get<std::string>().substr(0, 10), "script-src");

    auto files = list_files(embedded_ui_files());
    ASSERT_TRUE(files) << files.error();
    std::string script_hash;
    for (const auto& [path, bytes] : *files)
        if (path.ends_with(".js")) script_hash = script_hash_source(bytes);
    ASSERT_FALSE(script_hash.empty());
    EXPECT_EQ((*violation)["policy"], base_security_policy() + "; script-src " + script_hash);
    EXPECT_EQ(run(*session, "return window.inlineRan === undefined"), true);
}

TEST_F(DesktopWindow, AnswersUnknownPathsWithThePageAndStaysOnIt) {
    auto session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->command("POST", "/url", {{"url", std::string(APP_ORIGIN) + "/made/up/view"}}));
    wait_for_page(*session);
    auto page = run(*session, "return [document.title, document.getElementById('version').textContent.endsWith(' " +
                                  std::string(APP_VERSION) + "')]");
    EXPECT_EQ(page, Json::array({"Quorvel", true}));

    // Navigation outside the application's scheme and new windows are refused.
    run(*session, "location.href = 'http://127.0.0.1:9/'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto url = session->command("GET", "/url");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, std::string(APP_ORIGIN) + "/made/up/view");
    EXPECT_EQ(run(*session, "return window.open('" + std::string(APP_ORIGIN) + "/other') === null"), true);
}

TEST_F(DesktopWindow, PageCallsCommandsAndReceivesRepliesAndRejections) {
    // Only existing PDF files among the arguments are offered to the page.
    const std::string first = (folder / "first file.pdf").string(), second = (folder / "second.PDF").string();
    write_text(first, "%PDF-1.4");
    write_text(second, "%PDF-1.4");
    write_text(folder / "notes.txt", "text");
    auto session = open({first, (folder / "notes.txt").string(), (folder / "missing.pdf").string(), second});
    ASSERT_TRUE(session);
    // The page itself asked for the start-up files and the version.
    wait_for_page(*session);
    auto shown = run(*session, R"(
        return [...document.querySelectorAll('.queue-row')].map((row) => row.querySelector('.row-name').title);)");
    EXPECT_EQ(shown, Json::array({first, second}));

    EXPECT_EQ(call(*session, "command", "startup_files"), Json({{"ok", Json::array({first, second})}}));
    EXPECT_EQ(call(*session, "command", "Startup_files"), Json::parse(R"({"rejected": "command Startup_files not found"})"));
    EXPECT_EQ(call(*session, "shell", "app.version"), Json({{"ok", APP_VERSION}}));
}

TEST_F(DesktopWindow, EventsFromAnotherThreadReachThePageIntact) {
    auto session = open();
    ASSERT_TRUE(session);
    // Quotes, a closing script tag and non-ASCII text travel as data.
    Json payload = {{"index", 0}, {"inputPath", "C:\\dir\\\"odd\" </script> 夸沃.pdf"}, {"result", nullptr}};
    auto received = session->execute_async(R"(
        const [payload, done] = arguments;
        const bridge = window.__quorvelBridge;
        bridge.listen("compression-progress", (p) => done(p));
        bridge.invoke("automation_emit", { event: "compression-progress", payload }).catch((e) => done({ rejected: e }));
    )", Json::array({payload}));
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(*received, payload);
}

TEST_F(DesktopWindow, AllowsOnlyTheOperationsOfItsCapability) {
    auto session = open();
    ASSERT_TRUE(session);
    for (const char* refused : {"dialog.save", "dialog.message", "dialog.ask", "dialog.confirm", "window.set_size",
                                "window.close", "window.set_position", "process.exit"}) {
        EXPECT_EQ(call(*session, "shell", refused), Json({{"rejected", "shell operation " + std::string(refused) + " is not allowed"}}))
            << refused;
    }
    EXPECT_EQ(call(*session, "shell", "tray.new"), Json({{"rejected", "unsupported"}}));
    EXPECT_EQ(call(*session, "shell", "window.set_title", {{"title", "Renamed"}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(call(*session, "shell", "window.title"), Json({{"ok", "Renamed"}}));
    EXPECT_EQ(call(*session, "shell", "dialog.open", {{"multiple", "yes"}}),
              Json({{"rejected", "dialog option multiple must be true or false"}}));
}

TEST_F(DesktopWindow, TitleFollowsTheSystemLanguage) {
    for (auto [language, title] : {std::pair{"zh_TW", "夸沃"}, std::pair{"en_GB", "Quorvel"}}) {
        auto session = open({}, {{"LANGUAGE", language}});
        ASSERT_TRUE(session);
        wait_for_page(*session);
        EXPECT_EQ(call(*session, "shell", "window.title"), Json({{"ok", title}})) << language;
    }
}

TEST_F(DesktopWindow, ShowsTheInterfaceNotABlankWindow) {
    auto session = open();
    ASSERT_TRUE(session);
    wait_for_page(*session);
    auto image = decode_png(screenshot(*session));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 1000u);
    std::set<std::uint32_t> colours;
    int channels = channels_of(image->kind);
    for (std::size_t i = 0; i + 2 < image->pixels.size(); i += static_cast<std::size_t>(channels))
        colours.insert(image->pixels[i] << 16 | image->pixels[i + 1] << 8 | image->pixels[i + 2]);
    EXPECT_GT(colours.size(), 20u);
}

TEST_F(DesktopWindow, ClosingTheWindowEndsWithStatusZeroAndKeepsStorage) {
    {
        auto session = open({}, {}, status_recording_launcher());
        ASSERT_TRUE(session);
        run(*session, "localStorage.setItem('quorvel.locale', 'en')");
        ASSERT_TRUE(session->command("DELETE", "/window"));
        EXPECT_EQ(recorded_status(), "0\n");
    }
    std::filesystem::remove(folder / "status");
    auto session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(run(*session, "return localStorage.getItem('quorvel.locale')"), "en");
}

TEST_F(DesktopWindow, ClosingDuringABatchCancelsItAndEndsWithStatusZero) {
    std::filesystem::create_directories(folder / "in");
    write_photo_pdf(folder / "in/0.pdf", 3000, 2000);
    Json paths = Json::array({(folder / "in/0.pdf").string()});
    for (int i = 1; i < 24; ++i) {
        auto copy = folder / "in" / (std::to_string(i) + ".pdf");
        std::filesystem::copy_file(folder / "in/0.pdf", copy);
        paths.push_back(copy.string());
    }
    auto session = open({}, {}, status_recording_launcher());
    ASSERT_TRUE(session);
    wait_for_page(*session);
    // Start the batch and close the window once its first file has started.
    auto started = session->execute_async(R"(
        const [args, done] = arguments;
        const bridge = window.__quorvelBridge;
        const stop = bridge.listen("compression-progress", () => { stop(); done(true); });
        bridge.invoke("compress_pdfs", args);
    )", Json::array({{{"paths", paths}, {"outputDir", (folder / "out").string()}, {"quality", "balanced"},
                      {"preserveEncryption", false}, {"preserveStructure", false}}}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(session->command("DELETE", "/window"));
    EXPECT_EQ(recorded_status(), "0\n");
    // The batch stopped early and its workers cleaned up after themselves.
    std::size_t written = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        ++written;
    }
    EXPECT_LT(written, paths.size());
}

TEST_F(DesktopWindow, EndingTheApplicationFromTheBackEndUsesItsStatus) {
    auto session = open({}, {}, status_recording_launcher());
    ASSERT_TRUE(session);
    // The program may end before the driver hears the reply.
    (void)session->execute_async(BRIDGE_CALL, Json::array({"command", "automation_exit", {{"status", 3}}}));
    EXPECT_EQ(recorded_status(), "3\n");
}

}  // namespace
