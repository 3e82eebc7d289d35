/*
 * Drives the desktop program through WebKitWebDriver so that tests can run scripts in its page.
 * start picks a port, spawns the driver, waits until it answers, opens a session that launches the
 * program, and then waits for the page. Later calls go through command, which adds the session's
 * path, to http, which turns the driver's JSON reply into a value or an error. The destructor
 * closes the session and then ends the driver, also when start gives up halfway.
 */
#include "WebDriverSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvel::testing {

namespace {

// Binds to port 0, which the zeroed address holds, so the system picks a free port, and then reads
// back which one it was. The socket is closed again so that the driver can bind that port. Returns
// 0 when a step fails.
int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// Write callback for curl, which may deliver one reply in several pieces, hence the append.
// Returning any other count than the bytes received would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Resolves true once the page is ready, false when the time given is over.
constexpr const char* PAGE_READY = R"(
    const [limit, done] = arguments;
    const started = Date.now();
    const look = () => {
        if (window.__quorvelBridge && document.querySelector(".app[data-ready]")) done(true);
        else if (Date.now() - started > limit) done(false);
        else setTimeout(look, 20);
    };
    look();
)";

// What the driver gives one script: more than any wait in the page takes.
constexpr int SCRIPT_TIMEOUT_MS = WAIT_LIMIT_MS + 30000;

}  // namespace

// Checks at once and then every 20 ms until the check holds or the time is over. The deadline is
// looked at only between checks, so a slow check can run past it, and one that succeeds late still
// counts.
bool eventually(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_LIMIT_MS);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Sends one request to the driver and returns the "value" member of its reply. Transport errors,
// replies of another shape and errors reported by the driver all become a failed result.
Result<Json> WebDriverSession::http(const std::string& method, const std::string& path, const Json& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return fail("curl is unavailable");
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    std::string payload = body.is_null() ? std::string() : body.dump();
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A POST without a body still sends "{}", since WebDriver expects a JSON object there. Curl
    // does not copy these bytes, so payload has to live until the transfer is over; the same goes
    // for the header list, freed only afterwards.
    if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.empty() ? "{}" : payload.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds_);
    CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return fail(std::string(curl_easy_strerror(code)));
    // With exceptions turned off, text that is not JSON gives a discarded value, which the next
    // line turns into an error.
    auto json = Json::parse(response, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("value")) return fail("bad driver reply: " + response);
    auto value = json["value"];
    // A driver error is an object inside "value": error "no such window" with message "gone"
    // becomes "no such window: gone".
    if (value.is_object() && value.contains("error")) return fail(value["error"].get<std::string>() + ": " + value.value("message", ""));
    return value;
}

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::start(const ProgramLaunch& launch) {
    std::unique_ptr<WebDriverSession> session(new WebDriverSession());
    session->port_ = free_loopback_port();
    if (session->port_ == 0) return fail("no free loopback port");

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        // Compares the name together with its equals sign, so replacing LANG drops "LANG=C" but
        // keeps "LANGUAGE=en".
        for (const auto& [name, value] : launch.environment) replaced = replaced || std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced) environment.emplace_back(*entry);
    }
    for (const auto& [name, value] : launch.environment) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into the strings of environment, which must not change from here until
    // the driver is spawned. The list ends with a null pointer, as the spawn call requires.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string port_argument = "--port=" + std::to_string(session->port_);
    char program[] = "WebKitWebDriver";
    char* argv[] = {program, port_argument.data(), nullptr};
    // The error comes back as the return value and not through errno. The program is looked up on
    // PATH.
    if (int error = posix_spawnp(&session->driver_pid_, program, nullptr, nullptr, argv, envp.data()); error != 0)
        return fail(std::string("cannot start WebKitWebDriver: ") + std::strerror(error));

    // The driver needs a moment before it listens, and until then each request fails and is tried
    // again.
    if (!eventually([&] { return session->http("GET", "/status", nullptr).has_value(); }))
        return fail("WebKitWebDriver did not answer");
    Json capabilities = {{"capabilities",
                          {{"alwaysMatch",
                            {{"browserName", "quorvel"},
                             {"webkitgtk:browserOptions", {{"binary", launch.binary.string()}, {"args", launch.arguments}}}}}}}};
    auto created = session->http("POST", "/session", capabilities);
    if (!created) return fail("cannot open a session: " + created.error());
    // From here on the destructor also has a session to delete.
    session->session_id_ = (*created)["sessionId"].get<std::string>();
    // Has to come before waiting for the page, because that wait is itself a script that may run
    // for the whole of WAIT_LIMIT_MS.
    if (auto timeouts = session->command("POST", "/timeouts", {{"script", SCRIPT_TIMEOUT_MS}}); !timeouts)
        return fail("cannot set the script time-out: " + timeouts.error());
    if (auto ready = session->wait_for_page(); !ready) return fail(ready.error());
    return session;
}

Result<void> WebDriverSession::wait_for_page() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_LIMIT_MS);
    std::string why = "it was not ready in time";
    for (;;) {
        // Each round gives the script only the time that is left, so scripts that are cut short
        // and started again still share one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("the page did not become ready: " + why);
        auto ready = execute_async(PAGE_READY, Json::array({left.count()}));
        if (ready && *ready == true) return {};
        // A document replaced while the script waited in it ends the script: ask the next one.
        if (!ready) {
            // Keeps the latest script error for the final message. When the script merely reports
            // false its time is used up, and the next round ends the loop.
            why = ready.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

WebDriverSession::~WebDriverSession() {
    // The session is deleted while the driver still runs, as only the driver can close it. The
    // result is ignored because a destructor has nobody to report it to.
    if (!session_id_.empty()) (void)http("DELETE", "/session/" + session_id_, nullptr);
    if (driver_pid_ > 0) {
        kill(driver_pid_, SIGTERM);
        // Collects the ended driver so that it does not remain as a zombie process. This blocks
        // until the driver has exited.
        waitpid(driver_pid_, nullptr, 0);
    }
}

Result<Json> WebDriverSession::command(const std::string& method, const std::string& path, const Json& body) {
    return http(method, "/session/" + session_id_ + path, body);
}

// The script is the body of a function: it reads its arguments from "arguments" and hands its
// result back with return.
Result<Json> WebDriverSession::execute(const std::string& script, const Json& arguments) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", arguments}});
}

// The driver adds a callback after the given arguments, and the script's result is whatever it
// passes to that callback. PAGE_READY takes it as done, after its one argument limit.
Result<Json> WebDriverSession::execute_async(const std::string& script, const Json& arguments) {
    return command("POST", "/execute/async", {{"script", script}, {"args", arguments}});
}

}  // namespace quorvel::testing
