// Not a test: what heavy page traffic does to the desktop program. Starts the
// real program (run it under xvfb-run when there is no display) once per
// scenario and prints, per scenario, the longest time the window's thread went
// without turning its main loop, the process's peak and remaining memory, its
// most threads at once, and what the page saw.
//
//   bench-window-under-load [message=MB ...] [batch=PATHS ...] [checks=CALLS ...]
//
// message=MB   one inspect_files message of about MB megabytes of short paths
// batch=PATHS  compress_pdfs over PATHS missing files (two events each)
// checks=CALLS that many check_for_update calls at once
// values=M     two messages at once, each of M million empty arrays
// device=1     analyze_pdf on /dev/zero
// pipe=1       pdf_page_count on a named pipe nobody writes to, then on a
//              missing file: is each answered?
// Without arguments: message=100 batch=100000 checks=2000.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProgram.h"
#include "WebDriverSession.h"

using quorvel::testing::Json;
using quorvel::Result;
using quorvel::fail;

namespace {

constexpr const char* BRIDGE_CALL = R"(
    const [name, args, done] = arguments;
    window.__quorvelBridge.invoke(name, args).then((value) => done({ ok: value }), (rejected) => done({ rejected }));
)";

// Short paths, a few of them repeated, so that the message is mostly JSON
// structure and the command's own work stays small.
constexpr const char* LARGE_MESSAGE = R"(
    const [megabytes, done] = arguments;
    const paths = [];
    for (let i = 0, size = 0; size < megabytes * 1e6; i++) {
        const path = `/q/${i % 64}.pdf`;
        paths.push(path);
        size += path.length + 3;
    }
    const text = JSON.stringify({ kind: "command", name: "inspect_files", args: { paths } });
    const started = performance.now();
    const finish = (answer) => done({ bytes: text.length, paths: paths.length, ms: performance.now() - started, answer });
    window.webkit.messageHandlers.quorvel.postMessage(text).then(
        (reply) => finish(`${reply.length} bytes of reply`),
        (error) => finish(`rejected: ${String(error?.message ?? error).slice(0, 160)}`));
)";

// Every event is counted and each file's two events checked for their order.
constexpr const char* LARGE_BATCH = R"(
    const [count, outputDir, done] = arguments;
    const bridge = window.__quorvelBridge;
    const paths = Array.from({ length: count }, (_, i) => `/nonexistent/quorvel-bench/in/file-${i}.pdf`);
    const state = new Uint8Array(count);
    let events = 0, outOfOrder = 0, lastEventMs = 0, reply = null, ended = false;
    const started = performance.now();
    const finish = (force) => {
        if (ended || (!force && !(reply && events >= 2 * count))) return;
        ended = true;
        done({ events, outOfOrder, lastEventMs, ...(reply ?? { reply: "none" }) });
    };
    bridge.listen("compression-progress", (progress) => {
        events++;
        lastEventMs = performance.now() - started;
        const step = progress.result === null ? 0 : 1;
        if (state[progress.index] !== step) outOfOrder++;
        state[progress.index] = step + 1;
        finish(false);
    });
    bridge.invoke("compress_pdfs", { paths, outputDir, quality: "balanced", preserveEncryption: false,
                                     preserveStructure: false }).then(
        (results) => { reply = { results: results.length, replyMs: performance.now() - started, eventsAtReply: events }; finish(false); },
        (error) => { reply = { rejected: String(error), replyMs: performance.now() - started, eventsAtReply: events }; finish(false); });
    setTimeout(() => finish(true), 900000);
)";

constexpr const char* MANY_CHECKS = R"(
    const [count, done] = arguments;
    const bridge = window.__quorvelBridge;
    const texts = new Map();
    let answered = 0;
    const started = performance.now();
    for (let i = 0; i < count; i++) {
        bridge.invoke("check_for_update", {}).then(
            () => "answered",
            (error) => String(error).slice(0, 60)).then((text) => {
                texts.set(text, (texts.get(text) ?? 0) + 1);
                if (++answered === count) done({ answered, ms: performance.now() - started, answers: Object.fromEntries(texts) });
            });
    }
)";

// Each message is built and sent as the page would; the times are the page's.
constexpr const char* MANY_VALUES = R"(
    const [millions, done] = arguments;
    const inner = Array(millions * 1e6).fill("[]").join(",");
    const text = `{"kind":"command","name":"inspect_files","args":{"paths":[${inner}]}}`;
    const started = performance.now();
    const send = () => window.webkit.messageHandlers.quorvel.postMessage(text).then(
        (reply) => `${reply.length} bytes of reply`,
        (error) => `rejected: ${String(error?.message ?? error).slice(0, 100)}`);
    Promise.all([send(), send()]).then((answers) => done({ bytes: text.length, ms: performance.now() - started, answers }));
)";

// Calls in order, each answered or not within `seconds`.
constexpr const char* CALLS_IN_TURN = R"(
    const [calls, seconds, done] = arguments;
    const bridge = window.__quorvelBridge;
    const started = performance.now();
    const answers = calls.map(([name, args]) => new Promise((resolve) => {
        const timer = setTimeout(() => resolve(`${name}: no answer after ${seconds} s`), seconds * 1000);
        bridge.invoke(name, args).then(
            (value) => `${name}: ${JSON.stringify(value).slice(0, 60)}`,
            (error) => `${name}: rejected: ${String(error).slice(0, 80)}`).then((text) => {
                clearTimeout(timer);
                resolve(`${text} (${Math.round(performance.now() - started)} ms)`);
            });
    }));
    Promise.all(answers).then((texts) => done(texts));
)";

struct ProcessStatus {
    long threads = 0;
    long peak_kb = 0;  // VmHWM
    long rss_kb = 0;   // VmRSS
};

ProcessStatus read_status(long pid) {
    ProcessStatus status;
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (file >> key) {
        if (key == "Threads:") file >> status.threads;
        else if (key == "VmHWM:") file >> status.peak_kb;
        else if (key == "VmRSS:") file >> status.rss_kb;
        file.ignore(4096, '\n');
    }
    return status;
}

// Samples the program's thread count until stopped.
class ThreadSampler {
  public:
    explicit ThreadSampler(long pid)
        : thread_([this, pid] {
              while (!stop_) {
                  auto now = read_status(pid).threads;
                  if (now > most_) most_ = now;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    long stop() {
        stop_ = true;
        thread_.join();
        return most_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> most_{0};
    std::thread thread_;
};

double mib(long kb) { return kb / 1024.0; }

int run_scenario(const std::string& kind, long amount, const std::filesystem::path& data) {
    auto session = quorvel::bench::start_bench_program(data);
    if (!session) return 1;
    session->set_request_timeout(1000);
    (void)session->command("POST", "/timeouts", {{"script", 950000}});
    auto probe = session->execute_async(BRIDGE_CALL, Json::array({"automation_stats", {{"reset", true}}}));
    if (!probe || !(*probe).contains("ok")) {
        std::fprintf(stderr, "the program does not answer automation_stats\n");
        return 1;
    }
    const long pid = (*probe)["ok"]["pid"].get<long>();
    const auto before = read_status(pid);
    ThreadSampler sampler(pid);

    const auto started = std::chrono::steady_clock::now();
    Result<Json> seen = fail("unknown scenario");
    if (kind == "message") seen = session->execute_async(LARGE_MESSAGE, Json::array({amount}));
    if (kind == "batch") seen = session->execute_async(LARGE_BATCH, Json::array({amount, (data / "out").string()}));
    if (kind == "checks") seen = session->execute_async(MANY_CHECKS, Json::array({amount}));
    if (kind == "values") seen = session->execute_async(MANY_VALUES, Json::array({amount}));
    if (kind == "device")
        seen = session->execute_async(
            CALLS_IN_TURN, Json::array({Json::array({Json::array({"analyze_pdf", {{"path", "/dev/zero"}}})}), 30}));
    if (kind == "pipe") {
        const std::string pipe = (data / "waiting.pdf").string();
        ::mkfifo(pipe.c_str(), 0600);
        const Json calls = Json::array({Json::array({"pdf_page_count", {{"path", pipe}}}),
                                        Json::array({"pdf_page_count", {{"path", (data / "missing.pdf").string()}}})});
        seen = session->execute_async(CALLS_IN_TURN, Json::array({calls, 20}));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    auto stall = session->execute_async(BRIDGE_CALL, Json::array({"automation_stats", Json::object()}));
    const long most_threads = sampler.stop();
    // What stays held once the work is over.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto after = read_status(pid);

    std::printf("%s=%ld\n", kind.c_str(), amount);
    std::printf("  page saw: %s\n", seen ? seen->dump().c_str() : ("failed: " + seen.error()).c_str());
    std::printf("  done after %.1f s\n", seconds);
    if (stall && stall->contains("ok"))
        std::printf("  window thread's longest stall: %.0f ms (%ld script calls to the page)\n",
                    (*stall)["ok"]["longestStallMs"].get<double>(), (*stall)["ok"]["pageScriptCalls"].get<long>());
    std::printf("  memory: %.0f MiB before, peak %.0f MiB, %.0f MiB held after\n", mib(before.rss_kb), mib(after.peak_kb),
                mib(after.rss_kb));
    std::printf("  threads: %ld before, at most %ld\n", before.threads, most_threads);
    std::fflush(stdout);
    (void)session->command("DELETE", "/window");
    return seen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> scenarios(argv + 1, argv + argc);
    if (scenarios.empty()) scenarios = {"message=100", "batch=100000", "checks=2000"};
    char data_template[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(data_template)) return 1;
    const std::filesystem::path data = data_template;
    int status = 0;
    for (const auto& scenario : scenarios) {
        auto equals = scenario.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: %s [message=MB] [batch=PATHS] [checks=CALLS] [values=M] [device=1] [pipe=1] ...\n",
                         argv[0]);
            return 2;
        }
        status |= run_scenario(scenario.substr(0, equals), std::atol(scenario.c_str() + equals + 1), data);
    }
    std::filesystem::remove_all(data);
    return status;
}
