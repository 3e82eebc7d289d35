// The real program under Xvfb, driven through WebKitWebDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <tuple>

#include <qpdf/QPDFPageDocumentHelper.hh>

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
using quorvel::testing::click_button;
using quorvel::testing::eventually;
using quorvel::testing::poll_until;
using quorvel::testing::reload;
using quorvel::testing::ROWS_QUEUED;
using quorvel::testing::start_with_output_folder;

namespace {

using quorvel::test::write_photo_pdf;

// Adds a way to learn how the program ended. The driver starts the program, so the test is not its
// parent and cannot wait for its exit status itself.
class DesktopWindow : public WindowTest {
  protected:
    // A launcher that records the program's exit status in a file.
    std::filesystem::path status_recording_launcher() {
        auto launcher = folder / "launch.sh";
        // The script hands its arguments on unchanged with "$@" and stays alive as the program's
        // parent, so that it can write the status once the program has ended.
        write_text(launcher, "#!/bin/sh\n'" + std::string(QUORVEL_DESKTOP) + "' \"$@\"\necho $? > '" +
                                 (folder / "status").string() + "'\n");
        // The driver runs the script as if it were the program, so it needs permission to execute.
        chmod(launcher.c_str(), 0755);
        return launcher;
    }

    // The launcher's shell creates the file before it writes the status.
    std::string recorded_status() {
        // A line break at the end marks the status as complete. The outcome of eventually is not
        // looked at: the last text read goes back to the caller, whose comparison fails if it is
        // not the full line.
        std::string status;
        eventually([&] { return (status = read_bytes(folder / "status")).ends_with('\n'); });
        return status;
    }
};

// A test starts on a page that is ready: its script has defined the bridge,
// and it has rendered and queued the files named on the command line.
TEST_F(DesktopWindow, OpensOnAReadyPage) {
    // The bare header line is enough here, as the file only has to be queued and not processed.
    write_text(folder / "a.pdf", "%PDF-1.4");
    auto session = open({(folder / "a.pdf").string()});
    ASSERT_TRUE(session);
    EXPECT_EQ(run(*session, R"(
        return [typeof window.__quorvelBridge, !!document.querySelector(".app[data-ready]"),
                document.querySelectorAll(".queue-row").length];)"),
              Json::array({"object", true, 1}));
}

TEST_F(DesktopWindow, OpensCentredAtItsSizeAndKeepsItsMinimum) {
    auto session = open();
    ASSERT_TRUE(session);
    auto rect = session->command("GET", "/window/rect");
    ASSERT_TRUE(rect) << rect.error();
    auto screen = run(*session, "return [screen.width, screen.height, innerWidth, innerHeight]");
    // The driver reports the window and the page reports its own inner size. Both must be 1000 by
    // 660, so the whole window area belongs to the page.
    EXPECT_EQ((*rect)["width"], 1000);
    EXPECT_EQ((*rect)["height"], 660);
    EXPECT_EQ(screen[2], 1000);
    EXPECT_EQ(screen[3], 660);
    // Half of the space left over lies on each side: on a screen 1280 wide, x is (1280 - 1000) / 2
    // = 140.
    EXPECT_EQ((*rect)["x"], (screen[0].get<int>() - 1000) / 2);
    EXPECT_EQ((*rect)["y"], (screen[1].get<int>() - 660) / 2);

    // Asks for less than the minimum in both directions; the window has to stop at 820 by 560.
    ASSERT_TRUE(session->command("POST", "/window/rect", {{"width", 400}, {"height", 300}}));
    // The page learns its new size a little after the window has it.
    wait_until(*session, "innerWidth === 820 && innerHeight === 560");
}

TEST_F(DesktopWindow, ServesThePageUnderItsPolicyWithTheScriptHash) {
    auto session = open();
    ASSERT_TRUE(session);
    // An inline script is refused; the refusal reports the policy the page
    // was served with.
    auto violation = session->execute_async(R"(
        const [limit, done] = arguments;
        document.addEventListener("securitypolicyviolation", (e) => done({ policy: e.originalPolicy, directive: e.violatedDirective }));
        const script = document.createElement("script");
        script.textContent = "window.inlineRan = true";
        document.body.appendChild(script);
        setTimeout(() => done(null), limit);
    )", Json::array({quorvel::testing::WAIT_LIMIT_MS}));
    ASSERT_TRUE(violation) << violation.error();
    // The timer in the script answers null when no violation was reported, so a script that was
    // let through ends here and not in an endless wait.
    ASSERT_TRUE(violation->is_object()) << "the inline script was not refused";
    // Only the first 10 characters are compared, which is the length of "script-src", because an
    // engine may report the more specific script-src-elem.
    EXPECT_EQ((*violation)["directive"].get<std::string>().substr(0, 10), "script-src");

    auto files = list_files(embedded_ui_files());
    ASSERT_TRUE(files) << files.error();
    std::string script_hash;
    // The hash is taken from the embedded file itself, so the expected policy follows a rebuilt
    // script without a change to this test.
    for (const auto& [path, bytes] : *files)
        if (path.ends_with(".js")) script_hash = script_hash_source(bytes);
    ASSERT_FALSE(script_hash.empty());
    // Compared as a whole, so an additional source or directive in the served policy fails as
    // well.
    EXPECT_EQ((*violation)["policy"], base_security_policy() + "; script-src " + script_hash);
    // The report alone would not show that the script was stopped; the variable it sets must not
    // exist either.
    EXPECT_EQ(run(*session, "return window.inlineRan === undefined"), true);
}

TEST_F(DesktopWindow, AnswersUnknownPathsWithThePageAndStaysOnIt) {
    auto session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->command("POST", "/url", {{"url", std::string(APP_ORIGIN) + "/made/up/view"}}));
    // The page is loaded afresh by the navigation, so it has to become ready again before it is
    // questioned.
    wait_for_page(*session);
    auto page = run(*session, "return [document.title, document.getElementById('version').textContent.endsWith(' " +
                                  std::string(APP_VERSION) + "')]");
    EXPECT_EQ(page, Json::array({"Quorvel", true}));

    // Navigation outside the application's scheme and new windows are
    // refused. The driver's click returns once the navigation it started is
    // decided (and done, had it been allowed).
    run(*session, R"(
        const link = document.createElement("a");
        link.id = "outside";
        link.href = "http://127.0.0.1:9/";
        link.textContent = "outside";
        link.style = "position: fixed; top: 0; left: 0; z-index: 1000; padding: 24px; background: white";
        document.body.append(link);
        window.stayed = true;)");
    // The link is fixed in the corner above everything else, so the driver's click lands on it and
    // not on some part of the page.
    click(*session, "#outside");
    auto url = session->command("GET", "/url");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, std::string(APP_ORIGIN) + "/made/up/view");
    // The marker lives in the page's memory and would be lost by any reload, even one that ended
    // at the same address.
    EXPECT_EQ(run(*session, "return window.stayed === true"), true);
    // A new window is refused even for an address of the application's own origin.
    EXPECT_EQ(run(*session, "return window.open('" + std::string(APP_ORIGIN) + "/other') === null"), true);
}

TEST_F(DesktopWindow, PageCallsCommandsAndReceivesRepliesAndRejections) {
    // Only existing PDF files among the arguments are offered to the page.
    const std::string first = (folder / "first file.pdf").string(), second = (folder / "second.PDF").string();
    // The two files that must be offered differ in the case of their extension and one has a space
    // in its name. The other two arguments each break one condition: notes.txt exists but is no
    // PDF, and missing.pdf does not exist.
    write_text(first, "%PDF-1.4");
    write_text(second, "%PDF-1.4");
    write_text(folder / "notes.txt", "text");
    auto session = open({first, (folder / "notes.txt").string(), (folder / "missing.pdf").string(), second});
    ASSERT_TRUE(session);
    // The page itself asked for the start-up files and the version.
    auto shown = run(*session, R"(
        return [...document.querySelectorAll('.queue-row')].map((row) => row.querySelector('.row-name').title);)");
    // The order of the command line is kept, with the rejected arguments left out.
    EXPECT_EQ(shown, Json::array({first, second}));

    // call wraps the outcome: "ok" holds the value of a fulfilled promise and "rejected" the
    // reason of a refused one.
    EXPECT_EQ(call(*session, "command", "startup_files"), Json({{"ok", Json::array({first, second})}}));
    // Command names are compared with regard to case, and the rejection repeats the name as it was
    // sent.
    EXPECT_EQ(call(*session, "command", "Startup_files"), Json::parse(R"({"rejected": "command Startup_files not found"})"));
    EXPECT_EQ(call(*session, "shell", "app.version"), Json({{"ok", APP_VERSION}}));
}

TEST_F(DesktopWindow, EventsFromAnotherThreadReachThePageIntact) {
    auto session = open();
    ASSERT_TRUE(session);
    // Quotes, a closing script tag and non-ASCII text travel as data.
    Json payload = {{"index", 0}, {"inputPath", "C:\\dir\\\"odd\" </script> 夸沃.pdf"}, {"result", nullptr}};
    // The listener is in place before the event is requested, so the event cannot slip by. If the
    // command is refused, its reason is returned and appears in the comparison below.
    auto received = session->execute_async(R"(
        const [payload, done] = arguments;
        const bridge = window.__quorvelBridge;
        bridge.listen("compression-progress", (p) => done(p));
        bridge.invoke("automation_emit", { event: "compression-progress", payload }).catch((e) => done({ rejected: e }));
    )", Json::array({payload}));
    ASSERT_TRUE(received) << received.error();
    // Compares the whole object, so a lost null field counts as damage just as a changed quote or
    // letter does.
    EXPECT_EQ(*received, payload);
}

TEST_F(DesktopWindow, AllowsOnlyTheOperationsOfItsCapability) {
    auto session = open();
    ASSERT_TRUE(session);
    for (const char* refused : {"dialog.save", "dialog.message", "dialog.ask", "dialog.confirm", "window.set_size",
                                "window.close", "window.set_position", "process.exit"}) {
        // The refusal names the operation, so each one is checked against its own message.
        EXPECT_EQ(call(*session, "shell", refused), Json({{"rejected", "shell operation " + std::string(refused) + " is not allowed"}}))
            << refused;
    }
    // This one gets a different answer from those above: "unsupported" and not "is not allowed".
    EXPECT_EQ(call(*session, "shell", "tray.new"), Json({{"rejected", "unsupported"}}));
    EXPECT_EQ(call(*session, "shell", "window.set_title", {{"title", "Renamed"}}), Json({{"ok", nullptr}}));
    // Reads the title back, which shows that the operation before it took effect and did not
    // merely report success.
    EXPECT_EQ(call(*session, "shell", "window.title"), Json({{"ok", "Renamed"}}));
    // An allowed operation still has its options checked: a text in place of true or false is
    // rejected with the option's name.
    EXPECT_EQ(call(*session, "shell", "dialog.open", {{"multiple", "yes"}}),
              Json({{"rejected", "dialog option multiple must be true or false"}}));
}

TEST_F(DesktopWindow, TitleFollowsTheSystemLanguage) {
    for (auto [language, title] : {std::pair{"zh_TW", "夸沃"}, std::pair{"en_GB", "Quorvel"}}) {
        // The session ends with each turn of the loop, so the next language is read by a program
        // started anew.
        auto session = open({}, {{"LANGUAGE", language}});
        ASSERT_TRUE(session);
        expect_title(*session, title);
    }
}

TEST_F(DesktopWindow, ShowsTheInterfaceNotABlankWindow) {
    auto session = open();
    ASSERT_TRUE(session);
    auto image = decode_png(screenshot(*session));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 1000u);
    // Counts distinct colours, because a blank window would show only one or a few while text and
    // controls bring many shades.
    std::set<std::uint32_t> colours;
    int channels = channels_of(image->kind);
    // Steps by whole pixels. With four channels the fourth, alpha, is passed over and does not add
    // to the count.
    for (std::size_t i = 0; i + 2 < image->pixels.size(); i += static_cast<std::size_t>(channels))
        colours.insert(image->pixels[i] << 16 | image->pixels[i + 1] << 8 | image->pixels[i + 2]);
    EXPECT_GT(colours.size(), 20u);
}

TEST_F(DesktopWindow, ClosingTheWindowEndsWithStatusZeroAndKeepsStorage) {
    {
        // Only the first run needs the launcher; the second one is there to read the storage.
        auto session = open({}, {}, status_recording_launcher());
        ASSERT_TRUE(session);
        run(*session, "localStorage.setItem('quorvel.locale', 'en')");
        ASSERT_TRUE(session->command("DELETE", "/window"));
        // The status is written after the process has ended, so waiting for it also makes sure
        // that the first program is gone before the second starts.
        EXPECT_EQ(recorded_status(), "0\n");
    }
    std::filesystem::remove(folder / "status");
    auto session = open();
    ASSERT_TRUE(session);
    EXPECT_EQ(run(*session, "return localStorage.getItem('quorvel.locale')"), "en");
}

TEST_F(DesktopWindow, ClosingDuringABatchCancelsItAndEndsWithStatusZero) {
    std::filesystem::create_directories(folder / "in");
    // The photo is made once and copied 23 times. That gives the batch 24 files, enough work for
    // the close to fall in the middle of it.
    write_photo_pdf(folder / "in/0.pdf", 3000, 2000);
    Json paths = Json::array({(folder / "in/0.pdf").string()});
    // Starts at 1 because 0.pdf is the original and already in the list.
    for (int i = 1; i < 24; ++i) {
        auto copy = folder / "in" / (std::to_string(i) + ".pdf");
        std::filesystem::copy_file(folder / "in/0.pdf", copy);
        paths.push_back(copy.string());
    }
    auto session = open({}, {}, status_recording_launcher());
    ASSERT_TRUE(session);
    // Start the batch and close the window once its first file has started.
    auto started = session->execute_async(R"(
        const [args, done] = arguments;
        const bridge = window.__quorvelBridge;
        const stop = bridge.listen("compression-progress", () => { stop(); done(true); });
        bridge.invoke("compress_pdfs", args);
    )", Json::array({{{"paths", paths}, {"outputDir", (folder / "out").string()}, {"quality", "balanced"},
                      {"preserveEncryption", false}, {"preserveStructure", false}}}));
    // The script answers at the first progress event. It does not wait for the batch's own reply,
    // which the closing window may never receive.
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(session->command("DELETE", "/window"));
    EXPECT_EQ(recorded_status(), "0\n");
    // The batch stopped early and its workers cleaned up after themselves.
    std::size_t written = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        // A .part file left in the folder would be an output whose writing was broken off and not
        // tidied up.
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        ++written;
    }
    // All 24 files would mean that the batch had run to its end in spite of the closing.
    EXPECT_LT(written, paths.size());
}

// A command that runs on after the window closed (a scan of a huge folder)
// is abandoned: the process ends within the closing's bounded wait.
TEST_F(DesktopWindow, ClosingDuringALongCommandEndsTheProgramWithinSeconds) {
    auto session = open({}, {}, status_recording_launcher());
    ASSERT_TRUE(session);
    // The listener is set up first, and its event tells that the command is really running. The
    // hold is asked to last 120000 ms, two minutes.
    auto held = session->execute_async(R"(
        const done = arguments[0];
        const bridge = window.__quorvelBridge;
        const stop = bridge.listen("automation-hold", () => { stop(); done(true); });
        bridge.invoke("automation_hold", { ms: 120000 });)");
    ASSERT_TRUE(held) << held.error();  // the hold has started
    ASSERT_TRUE(session->command("DELETE", "/window"));
    // A program that waited for the hold to end would still have nearly two minutes to go at this
    // point.
    EXPECT_EQ(recorded_status(), "0\n");
}

// Messages too large or nested too deeply are answered with the reason before
// anything is built from them, and the program goes on answering.
TEST_F(DesktopWindow, RefusesHugeAndDeeplyNestedMessagesAndGoesOnAnswering) {
    auto session = open();
    ASSERT_TRUE(session);
    // Posts raw text to the message handler directly, past the bridge. The deep message is only
    // about 100 KB, so it can fail only by its nesting. The large one has 4000000 entries of 11
    // bytes each, about 44 MB against a limit of 33554432 bytes, with hardly any nesting. The
    // third is an ordinary request that must still be answered.
    auto answers = session->execute_async(R"(
        const done = arguments[0];
        const post = (text) => window.webkit.messageHandlers.quorvel.postMessage(text).then(
            (reply) => ({ reply }), (error) => ({ rejected: error?.message ?? String(error) }));
        const deep = '{"kind":"command","name":"inspect_files","args":{"paths":' + "[".repeat(50000) + "]".repeat(50000) + "}}";
        const large = JSON.stringify({ kind: "command", name: "inspect_files", args: { paths: Array(4000000).fill("/q/a.pdf") } });
        Promise.all([post(deep), post(large), post(JSON.stringify({ kind: "shell", operation: "app.version" }))]).then(done);
    )");
    ASSERT_TRUE(answers) << answers.error();
    // Promise.all keeps the order of its list whatever order the replies come in. A direct reply
    // is JSON text, so the version is expected with its quotes.
    EXPECT_EQ(*answers, Json::array({Json{{"rejected", "the page's message nests more than 256 levels deep"}},
                                     Json{{"rejected", "the page's message is larger than 32 MiB"}},
                                     Json{{"reply", Json(APP_VERSION).dump()}}}));
}

// A burst of events costs the window a few calls into the page, not one
// each, and every event arrives in order.
TEST_F(DesktopWindow, AFloodOfEventsReachesThePageCompleteAndInOrderInFewCalls) {
    auto session = open();
    ASSERT_TRUE(session);
    const int count = 20000;
    // The counters are reset before the burst, so that earlier calls into the page do not count.
    // finish is replaced before the events are requested; otherwise the last event could meet the
    // empty function and the script would never answer.
    auto seen = session->execute_async(R"(
        const [count, done] = arguments;
        const bridge = window.__quorvelBridge;
        const received = [];
        let finish = () => {};
        bridge.listen("automation-burst", (payload) => {
            received.push(payload.n);
            if (received.length === count) finish();
        });
        const payloads = Array.from({ length: count }, (_, n) => ({ n }));
        bridge.invoke("automation_stats", { reset: true }).then(() => {
            finish = () => bridge.invoke("automation_stats", {}).then((stats) => done({
                received: received.length, inOrder: received.every((n, i) => n === i), calls: stats.pageScriptCalls }));
            return bridge.invoke("automation_emit", { event: "automation-burst", payloads });
        });
    )", Json::array({count}));
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ((*seen)["received"], count);
    // Each payload carries its own number, so an event that was swapped, lost or doubled leaves
    // some n different from its position.
    EXPECT_EQ((*seen)["inOrder"], true);
    // The bound is 20000 / 4 = 5000 calls, so on average more than four events must travel in each
    // call.
    EXPECT_LT((*seen)["calls"].get<int>(), count / 4);
}

TEST_F(DesktopWindow, EndingTheApplicationFromTheBackEndUsesItsStatus) {
    auto session = open({}, {}, status_recording_launcher());
    ASSERT_TRUE(session);
    // The program may end before the driver hears the reply.
    (void)session->execute_async(BRIDGE_CALL, Json::array({"command", "automation_exit", {{"status", 3}}}));
    // The status given to the command must come out as the process's exit status. 3 is used
    // because a normal end gives 0.
    EXPECT_EQ(recorded_status(), "3\n");
}

// The page's silent update check runs this long after the page starts.
constexpr int SILENT_CHECK_DELAY_MS = 1500;

// The about view's update panel: its state and texts, and the notice banner.
constexpr const char* ABOUT_STATE = R"(
    const panel = document.querySelector(".update-panel");
    return {
        state: panel.dataset.updateState,
        lines: [...panel.querySelectorAll(".update-text > *")].map((line) => line.textContent),
        notice: document.querySelector(".notice")?.textContent ?? "",
        rail: document.getElementById("version").textContent,
    };
)";

TEST_F(DesktopWindow, SilentUpdateCheckLeavesNoTraceAndAManualCheckShowsItsFailure) {
    // The built-in site lies under ".invalid": every check fails.
    auto session = open({}, {{"LANGUAGE", "en_GB"}});
    ASSERT_TRUE(session);
    // The update panel belongs to the about view, which has to be open before the panel can be
    // watched.
    click(*session, "[data-view='about']");
    // Watches the panel until the silent check is over. Its timer (1.5 s) was
    // set before the page was ready; one set now for as long fires after it,
    // by when the check has begun, or ended. Every state the page draws is
    // seen, however short: a check that fails at once is over within a frame.
    auto watched = session->execute_async(R"(
        const [delay, done] = arguments;
        const panel = document.querySelector(".update-panel");
        const openedAt = performance.now();
        const states = [panel.dataset.updateState];
        const seen = () => {
            const state = panel.dataset.updateState;
            if (state !== states.at(-1)) states.push(state);
        };
        new MutationObserver(seen).observe(panel, { attributes: true, attributeFilter: ["data-update-state"] });
        let begun = false;
        setTimeout(() => { begun = true; }, delay);
        const look = () => {
            seen();
            begun && panel.dataset.updateState !== "checking" ? done({ openedAt, states }) : setTimeout(look, 10);
        };
        look();
    )", Json::array({SILENT_CHECK_DELAY_MS}));
    ASSERT_TRUE(watched) << watched.error();
    // Opened before the timer fired, the panel was seen checking.
    if ((*watched)["openedAt"].get<double>() < 1400) {
        // performance.now counts from the start of the page's load. A panel opened before 1400 ms
        // has 100 ms in hand before the check at 1500, so all three states must be seen. Opened
        // later, it may have met a check already under way, and the list is not judged.
        EXPECT_EQ((*watched)["states"], Json::array({"idle", "checking", "idle"}));
    }
    const std::string version = "Version " + std::string(APP_VERSION);
    // After the silent check the panel has only its two usual lines and there is no notice,
    // although the check failed.
    EXPECT_EQ(run(*session, ABOUT_STATE), Json({{"state", "idle"},
                                                {"lines", Json::array({"Software updates", "Current version " + std::string(APP_VERSION)})},
                                                {"notice", ""},
                                                {"rail", version}}));

    click(*session, ".update-panel button");
    // The same failure becomes visible when the user asked for the check.
    wait_until(*session, "document.querySelector('.update-panel').dataset.updateState === 'error'");
    auto shown = run(*session, ABOUT_STATE);
    EXPECT_EQ(shown["lines"], Json::array({"Software updates", "Current version " + std::string(APP_VERSION),
                                           "Update failed. Try again later."}));
    // Only the beginning is fixed; the rest is the reason given by the network side and can vary.
    EXPECT_TRUE(shown["notice"].get<std::string>().starts_with("Update check failed: Could not check for updates: "))
        << shown["notice"];
    EXPECT_EQ(shown["rail"], version);
    save_screenshot(*session, "about-en-update-error");
}

TEST_F(DesktopWindow, HistoryShowsTheBatchesCompressedThroughThePage) {
    const auto input = folder / "photo.pdf", out = folder / "out";
    write_photo_pdf(input, 1200, 800);
    // Created here because the path is written straight into the page's storage and no folder
    // dialog is involved.
    std::filesystem::create_directories(out);
    auto session = open({input.string()}, {{"LANGUAGE", "en_GB"}});
    ASSERT_TRUE(session);
    // The output folder as if chosen before, and two earlier batches.
    run(*session, R"(
        localStorage.setItem("quorvel.outputDir", arguments[0]);
        localStorage.setItem("quorvel.history", JSON.stringify([
            { id: "b", at: "2026-03-02T15:20:00.000Z", files: 3, succeeded: 2, inputBytes: 48234496, outputBytes: 9123456, mode: "smallest" },
            { id: "a", at: "2026-03-01T08:05:00.000Z", files: 1, succeeded: 1, inputBytes: 734003, outputBytes: 402113, mode: "custom" },
        ]));
    )", Json::array({out.string()}));
    // The stored folder and history were changed behind the page's back, so it has to start again
    // to read them.
    reload(*session);
    wait_until(*session, "document.querySelector('.queue-row')");
    click(*session, ".action-dock .primary-button");
    // Two entries were put there beforehand, so a third means that the new batch has been
    // recorded.
    wait_until(*session, "JSON.parse(localStorage.getItem('quorvel.history')).length === 3");

    click(*session, "[data-view='about']");
    auto rows = run(*session, R"(
        return [...document.querySelectorAll(".history-row")].map((row) => [...row.children].map((cell) => cell.textContent));)");
    ASSERT_EQ(rows.size(), 3u) << rows;
    // The newest batch comes first, so row 0 is the one just run and the two prepared entries
    // follow in their stored order.
    EXPECT_EQ(rows[0][1], "1/1 succeeded");
    EXPECT_EQ(rows[0][3], "Balanced");
    // Rounds to the nearest KB by adding half of 1024 before the division: 1535 bytes give 1 and
    // 1536 give 2.
    const std::string input_size = std::to_string((std::filesystem::file_size(input) + 512) / 1024) + " KB";
    // Only the input size is known beforehand; the compressed size after the arrow is left open.
    EXPECT_TRUE(rows[0][2].get<std::string>().starts_with(input_size + " → ")) << rows[0][2] << " " << input_size;
    EXPECT_EQ(rows[1][1], "2/3 succeeded");
    // Megabytes of 1048576 bytes: 48234496 is exactly 46 of them, and 9123456 is about 8.70.
    EXPECT_EQ(rows[1][2], "46.0 MB → 8.7 MB");
    EXPECT_EQ(rows[2][3], "Custom");
    // The diagnostics file lands in the output folder; its path shows under the buttons.
    click(*session, ".info-buttons .primary-button");
    wait_until(*session, "document.querySelector('.result-area')");
    // The path is built from the folder that was put into the storage, so this also shows that the
    // stored choice is in use.
    EXPECT_EQ(run(*session, "return document.querySelector('.result-area').textContent"), (out / "quorvel-diagnostics.txt").string());
    // The history's rows under the about panel, and the update panel.
    run(*session, "document.querySelector('main').scrollTop = 1e6");
    // A scroll position beyond the end is cut to the largest possible one, so the picture shows
    // the bottom of the view.
    save_screenshot(*session, "about-en");

    choose_language(*session, "zh-CN");
    // Waits for the heading in the new language, so the row below is not read while it still has
    // its English text.
    wait_until(*session, "document.querySelector('.history-head h3').textContent === '最近处理'");
    EXPECT_EQ(run(*session, "return document.querySelector('.history-row').children[1].textContent"), "1/1 成功");
    save_screenshot(*session, "about-zh-CN");
}

// --- Document tools, comparison and screenshots ------------------------------

constexpr const char* RESULT_SHOWN = R"(
    const result = document.querySelector(".result-area");
    return result && result.textContent;)";

// Three pages told apart by their widths, each drawing a different picture.
void write_three_page_pdf(const std::filesystem::path& path) {
    using namespace quorvel::test;
    PdfFactory factory;
    // Three kinds of picture, so the previews can be told apart by eye as the pages can by their
    // width.
    const PixelImage pictures[] = {photo_like(480, 640, 3), text_scan_like(480, 640, false), two_colour(480, 640)};
    for (int i = 0; i < 3; ++i) {
        // Gives widths of 300, 400 and 500 points, by which a page is recognised after it has been
        // moved or its neighbour deleted.
        double width = 300 + 100 * i;
        auto image = factory.add_image(pictures[i], ImageEncoding::DCT, 90);
        // An image is drawn into a unit square, and the matrix stretches that square to the full
        // page, width by 400.
        factory.add_page("q " + std::to_string(width) + " 0 0 400 0 0 cm /Im Do Q\n", {{"Im", image}}, width, 400);
    }
    factory.save(path);
}

TEST_F(DesktopWindow, MergesTwoGeneratedPdfsIntoTheChosenFolder) {
    std::filesystem::create_directories(folder / "in");
    write_three_page_pdf(folder / "in/three.pdf");
    write_photo_pdf(folder / "in/one.pdf", 300, 200);
    // The files are queued in this order, the single page first.
    auto session = open({(folder / "in/one.pdf").string(), (folder / "in/three.pdf").string()});
    ASSERT_TRUE(session);
    start_with_output_folder(*session, folder / "out");
    // The page has to show both rows before the tool is opened, or the merge could start with
    // fewer files.
    ASSERT_EQ(poll_until(*session, ROWS_QUEUED, Json::array({2})), true);

    click(*session, ".nav-entry[data-view='merge']");
    click_button(*session, ".tool-card", "Run tool");
    auto merged = (folder / "out/merged.pdf").string();
    // The script gives null until the result area exists and an empty text until it is filled, and
    // polling goes on through both.
    EXPECT_EQ(poll_until(*session, RESULT_SHOWN), merged);
    // One page from the photo and three from the other file.
    EXPECT_EQ(quorvel::test::count_pages(merged), 4u);
    save_screenshot(*session, "merge-en");
}

TEST_F(DesktopWindow, OrganizesPagesAndInspectsPrivacyInBothLanguages) {
    std::filesystem::create_directories(folder / "in");
    write_three_page_pdf(folder / "in/pages.pdf");
    auto session = open({(folder / "in/pages.pdf").string()});
    ASSERT_TRUE(session);
    start_with_output_folder(*session, folder / "out");
    ASSERT_EQ(poll_until(*session, ROWS_QUEUED, Json::array({1})), true);

    // Returns null, which means poll again, until all three previews have been drawn. An image
    // that failed to load also counts as complete, so its natural width is checked too. The grid
    // is scrolled into view for the picture taken afterwards.
    constexpr const char* PREVIEWS_SHOWN = R"(
        const images = [...document.querySelectorAll(".page-chip img")];
        if (images.length !== 3 || !images.every((image) => image.complete && image.naturalWidth > 0)) return null;
        document.querySelector(".page-grid").scrollIntoView({ block: "end" });
        return images.map((image) => image.alt);)";
    click(*session, ".nav-entry[data-view='organize']");
    EXPECT_EQ(poll_until(*session, PREVIEWS_SHOWN), Json::array({"Page 1 preview", "Page 2 preview", "Page 3 preview"}));
    save_screenshot(*session, "organize-en");

    // Delete page 2, turn page 3 a quarter, and write the result.
    click_button(*session, ".page-chip[data-page='2']", "×");
    // The pages are addressed by their original numbers, so page 3 is still 3 after page 2 has
    // been removed.
    click_button(*session, ".page-chip[data-page='3']", "↻");
    click_button(*session, ".tool-card", "Run tool");
    auto organized = (folder / "out/pages-organized.pdf").string();
    // Asserted, because the file is opened next and must have been written completely.
    ASSERT_EQ(poll_until(*session, RESULT_SHOWN), organized);
    {
        // The block closes the file again before the window goes on working.
        QPDF pdf;
        pdf.processFile(organized.c_str());
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ASSERT_EQ(pages.size(), 2u);
        // The third number of the media box is the right edge, which equals the width because
        // these pages start at 0.
        auto width = [&](std::size_t i) { return pages[i].getObjectHandle().getKey("/MediaBox").getArrayItem(2).getNumericValue(); };
        auto rotation = [&](std::size_t i) {
            // A page that was never turned may have no rotation entry at all, which counts as 0.
            auto rotate = pages[i].getObjectHandle().getKey("/Rotate");
            return rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
        };
        // The first page is left as it was. The second is the former page 3, known by its width of
        // 500, with its quarter turn; the width of 400 is gone.
        EXPECT_EQ(width(0), 300);
        EXPECT_EQ(rotation(0), 0);
        EXPECT_EQ(width(1), 500);
        EXPECT_EQ(rotation(1), 90);
    }

    // Gives false until all five chips are there, so a half-filled list is never compared.
    constexpr const char* CHIPS_SHOWN = R"(
        const chips = [...document.querySelectorAll(".analysis-chip")].map((chip) => chip.textContent);
        return chips.length === 5 && chips;)";
    click(*session, ".nav-entry[data-view='privacy']");
    click_button(*session, ".tool-card", "Inspect");
    // Still three pages: the inspection looks at the queued source, which the organize tool left
    // unchanged when it wrote its own file.
    EXPECT_EQ(poll_until(*session, CHIPS_SHOWN), Json::array({"3 pages", "3 images", "0 metadata fields", "0 attachments", "No JavaScript"}));
    save_screenshot(*session, "privacy-en");

    choose_language(*session, "zh-CN");
    // The same findings must appear in the new language without pressing Inspect again.
    EXPECT_EQ(poll_until(*session, CHIPS_SHOWN), Json::array({"3 页", "3 张图片", "0 项元数据", "0 个附件入口", "无脚本"}));
    save_screenshot(*session, "privacy-zh");
    click(*session, ".nav-entry[data-view='organize']");
    EXPECT_EQ(poll_until(*session, PREVIEWS_SHOWN), Json::array({"第 1 页预览", "第 2 页预览", "第 3 页预览"}));
    save_screenshot(*session, "organize-zh");
}

TEST_F(DesktopWindow, ComparesACompressedFileInADialogInBothLanguages) {
    auto session = open_with_compressed_photo(2400, 1600);
    ASSERT_TRUE(session);

    // Waits until both pictures are drawn, then reports the title and whether the button in the
    // dialog's head has the focus, which a keyboard user needs in order to leave it.
    constexpr const char* DIALOG_SHOWN = R"(
        const dialog = document.querySelector(".comparison-dialog");
        const images = dialog ? [...dialog.querySelectorAll(".comparison-cell img")] : [];
        if (images.length !== 2 || !images.every((image) => image.complete && image.naturalWidth > 0)) return null;
        return [dialog.querySelector("h2").textContent, document.activeElement === dialog.querySelector(".comparison-head button")];)";
    // In English the tooltip and the title differ, so they are listed separately; in Chinese both
    // have the same text.
    for (auto [locale, tooltip, title] : {std::tuple{"en", "Compare before and after", "Before / after comparison"},
                                          std::tuple{"zh-CN", "压缩前后对比", "压缩前后对比"}}) {
        choose_language(*session, locale);
        // The button is found by its tooltip, so the click also shows that the tooltip has been
        // translated.
        auto opened = session->execute("document.querySelector(`.queue-row [title=\"${arguments[0]}\"]`).click(); return true;",
                                       Json::array({tooltip}));
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(poll_until(*session, DIALOG_SHOWN), Json::array({title, true})) << locale;
        save_screenshot(*session, std::string("comparison-") + (std::string(locale) == "en" ? "en" : "zh"));
        // Escape closes it.
        auto escaped = session->execute(
            "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
            "return !document.querySelector('.comparison-dialog');");
        // The event bubbles from the focused element, so a listener on an enclosing element hears
        // it too. Dispatching runs the listeners at once, and the same script then looks for the
        // dialog, so it has to be gone by the end of the event. The next language needs it closed
        // before it can open its own.
        ASSERT_TRUE(escaped) << escaped.error();
        EXPECT_EQ(*escaped, true);
    }
}

}  // namespace
