// Not a test: how the real page copes with a long queue. Starts the desktop
// program (run it under xvfb-run when there is no display) and prints:
// - the time to queue N files through the page's drop path (the window's
//   inspection of the paths included) until the page shows them;
// - the time to switch to the about view and back, until the frame that
//   shows the new view has been drawn, before and after a batch;
// - the time per batch progress event: 2N events (start and result of each
//   file) through the page's bridge, each in a task of its own as the window
//   delivers them, including the page's rendering. Rendering is measured as
//   the page's own work: the events come from the page itself, not over the
//   window's IPC.
// Usage: bench-ui-progress [files, default 2000]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchProgram.h"
#include "WebDriverSession.h"

using quorvel::testing::Json;

namespace {

// Answers the milliseconds from the drop until the frame that shows the
// queue's summary has been drawn. Starts once the page has settled (its
// start-up work and the silent update check 1.5 s after start are over), so
// that the figure is the queueing's own.
constexpr const char* QUEUE_FILES = R"(
    const [rows, done] = arguments;
    const check = () => {
        if (!document.querySelector(".app[data-ready]") || performance.now() < 4000) return setTimeout(check, 20);
        const paths = Array.from({ length: rows }, (_, i) => `/bench/in/file-${String(i).padStart(5, "0")}.pdf`);
        const started = performance.now();
        window.__quorvelBridge.receive("drag", JSON.stringify({ type: "drop", paths }));
        const summary = () => document.querySelector(".queue-summary")?.textContent ?? "";
        const shown = () => summary().startsWith(`${rows} files`)
            ? requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)))
            : requestAnimationFrame(shown);
        shown();
    };
    check();
)";

// The window's part of queueing: the inspection of the paths, over the
// window's IPC, without the page's rendering.
constexpr const char* INSPECT_FILES = R"(
    const [rows, done] = arguments;
    const paths = Array.from({ length: rows }, (_, i) => `/bench/other/file-${String(i).padStart(5, "0")}.pdf`);
    const started = performance.now();
    window.__quorvelBridge.invoke("inspect_files", { paths }).then(
        (sizes) => done(Object.keys(sizes).length === rows ? performance.now() - started : -1), () => done(-1));
)";

// Clicks the about entry of the side rail, then the compress entry; answers
// for each the milliseconds until the frame after the one that shows the new
// view has begun (so the switch's rendering, layout and painting are in it).
constexpr const char* SWITCH_VIEWS = R"(
    const done = arguments[0];
    const times = [];
    const open = (view, shown, next) => {
        const started = performance.now();
        document.querySelector(`.nav-entry[data-view='${view}']`).click();
        const look = () => shown()
            ? requestAnimationFrame(() => { times.push(performance.now() - started); next(); })
            : requestAnimationFrame(look);
        requestAnimationFrame(look);
    };
    // The hidden queue keeps its rows in the document: look for one laid out.
    const rowsShown = () => document.querySelector(".queue-row")?.offsetParent != null;
    open("about", () => document.querySelector(".update-panel") !== null && !rowsShown(),
        () => open("compress", rowsShown, () => done(times)));
)";

constexpr const char* DELIVER_EVENTS = R"(
    const [rows, done] = arguments;
    const bridge = window.__quorvelBridge;
    const path = (i) => `/bench/in/file-${String(i).padStart(5, "0")}.pdf`;
    const result = (i) => ({
        inputPath: path(i), outputPath: `/bench/out/file-${i}-compressed.pdf`, inputBytes: 0, outputBytes: 1000 + i,
        savedPercent: 0, success: true, error: null, imagesProcessed: 3, targetDpi: 160, strategy: "color",
        errorCode: null, durationMs: 40, imagesSeen: 3, imagesDownsampled: 2, usedOriginal: false });
    // Four workers: each file's start, then its result after the next three have started.
    const events = [];
    for (let i = 0; i < rows + 3; i++) {
        if (i < rows) events.push({ index: i, total: rows, inputPath: path(i), result: null });
        if (i >= 3) events.push({ index: i - 3, total: rows, inputPath: path(i - 3), result: result(i - 3) });
    }
    const texts = events.map((payload) => JSON.stringify({ event: "compression-progress", payload }));
    // The result bar counts the rows shown done.
    const doneRows = () => Number.parseInt(document.querySelector(".result-text strong")?.textContent ?? "0", 10);
    let next = 0;
    let frames = 0;
    let receiving = 0;
    const started = performance.now();
    const countFrames = () => { frames++; if (next < texts.length || doneRows() < rows) requestAnimationFrame(countFrames); };
    requestAnimationFrame(countFrames);
    // Ends when the page shows every file done.
    const finish = () => {
        if (doneRows() < rows) return requestAnimationFrame(finish);
        done({ receiving, events: texts.length, ms: performance.now() - started, frames, doneRows: doneRows() });
    };
    // A message to the window itself starts a new task at once (no timer clamping).
    const deliver = (message) => {
        if (message.source !== window || message.data !== "quorvel-bench") return;
        const before = performance.now();
        bridge.receive("event", texts[next++]);
        receiving += performance.now() - before;
        if (next < texts.length) window.postMessage("quorvel-bench", "*");
        else {
            window.removeEventListener("message", deliver);
            finish();
        }
    };
    window.addEventListener("message", deliver);
    window.postMessage("quorvel-bench", "*");
)";

// One event a frame, as a slow batch sends them: the page's work for each
// (its handler, the re-rendering of the changed row and the style and layout
// that follow), measured from the start of the frame that shows it.
constexpr const char* PACED_EVENTS = R"(
    const [rows, count, done] = arguments;
    const bridge = window.__quorvelBridge;
    const path = (i) => `/bench/in/file-${String(i).padStart(5, "0")}.pdf`;
    let sent = 0;
    let work = 0;
    let slowest = 0;
    const send = () => {
        const i = Math.floor(sent / 2) % rows;
        const result = sent % 2 === 0 ? null : {
            inputPath: path(i), outputPath: `/bench/out/file-${i}-compressed.pdf`, inputBytes: 0, outputBytes: 900,
            savedPercent: 0, success: true, error: null, imagesProcessed: 1, targetDpi: 110, strategy: "grayscale",
            errorCode: null, durationMs: 40, imagesSeen: 1, imagesDownsampled: 1, usedOriginal: false };
        bridge.receive("event", JSON.stringify({ event: "compression-progress",
            payload: { index: i, total: rows, inputPath: path(i), result } }));
        sent++;
        // Runs after the page's own frame callback has rendered the event.
        requestAnimationFrame((frameStart) => {
            void document.body.offsetHeight;
            const spent = performance.now() - frameStart;
            work += spent;
            slowest = Math.max(slowest, spent);
            if (sent < count) requestAnimationFrame(send);
            else done({ events: count, work, slowest });
        });
    };
    requestAnimationFrame(send);
)";

}  // namespace

int main(int argc, char** argv) {
    int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (rows < 4) rows = 4;
    char data_template[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(data_template)) return 1;
    std::filesystem::path data = data_template;

    auto session = quorvel::bench::start_bench_program(data);
    if (!session) return 1;
    (void)session->command("POST", "/timeouts", {{"script", 600000}});
    auto queued = session->execute_async(QUEUE_FILES, Json::array({rows}));
    if (!queued) {
        std::fprintf(stderr, "queueing failed: %s\n", queued.error().c_str());
        return 1;
    }
    std::printf("queueing %d files: %.0f ms\n", rows, queued->get<double>());
    auto inspected = session->execute_async(INSPECT_FILES, Json::array({rows}));
    if (!inspected || inspected->get<double>() < 0) {
        std::fprintf(stderr, "inspecting failed: %s\n", inspected ? "wrong reply" : inspected.error().c_str());
        return 1;
    }
    std::printf("of it the window's inspection of the paths: %.0f ms\n", inspected->get<double>());
    auto switch_views = [&](const char* when) {
        auto times = session->execute_async(SWITCH_VIEWS);
        if (!times) {
            std::fprintf(stderr, "switching views failed: %s\n", times.error().c_str());
            return false;
        }
        std::printf("switching %s: to the about view %.0f ms, back to the queue %.0f ms\n", when,
                    (*times)[0].get<double>(), (*times)[1].get<double>());
        return true;
    };
    if (!switch_views("before the batch")) return 1;
    auto measured = session->execute_async(DELIVER_EVENTS, Json::array({rows}));
    if (!measured) {
        std::fprintf(stderr, "delivering failed: %s\n", measured.error().c_str());
        return 1;
    }
    double ms = (*measured)["ms"].get<double>();
    int events = (*measured)["events"].get<int>();
    std::printf("rows %d, events %d, rows shown done %d, frames drawn %d\n", rows, events,
                (*measured)["doneRows"].get<int>(), (*measured)["frames"].get<int>());
    std::printf("all at once: total %.0f ms, %.3f ms per event (%.3f ms of it in the event handler)\n", ms, ms / events,
                (*measured)["receiving"].get<double>() / events);
    if (!switch_views("after the batch")) return 1;
    const int paced_events = 400;
    auto paced = session->execute_async(PACED_EVENTS, Json::array({rows, paced_events}));
    if (!paced) {
        std::fprintf(stderr, "paced delivery failed: %s\n", paced.error().c_str());
        return 1;
    }
    std::printf("one event a frame: %.3f ms of page work per frame, slowest %.1f ms (%d events)\n",
                (*paced)["work"].get<double>() / paced_events, (*paced)["slowest"].get<double>(), paced_events);
    (void)session->command("DELETE", "/window");
    session.reset();
    std::filesystem::remove_all(data);
    return (*measured)["doneRows"].get<int>() == rows ? 0 : 1;
}
