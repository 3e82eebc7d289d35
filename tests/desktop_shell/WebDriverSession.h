#pragma once
// Drives the real desktop program through WebKitWebDriver: starts the driver
// on a free loopback port, opens a session that launches the program in its
// automation mode, and speaks the WebDriver protocol over HTTP.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Result.h"

namespace quorvel::testing {

using Json = nlohmann::json;

// How long a wait for the program may take before it counts as failed: only a
// bound for a failure, far beyond what a wait takes on a slow, busy machine.
inline constexpr int WAIT_LIMIT_MS = 60000;

// Asks `check` until it answers true; false once WAIT_LIMIT_MS has passed.
bool eventually(const std::function<bool()>& check);

struct ProgramLaunch {
    std::filesystem::path binary;
    std::vector<std::string> arguments;
    // Added to the driver's environment, which the program inherits.
    std::vector<std::pair<std::string, std::string>> environment;
};

class WebDriverSession {
  public:
    // Answers once the page is ready (see wait_for_page).
    static Result<std::unique_ptr<WebDriverSession>> start(const ProgramLaunch& launch);
    ~WebDriverSession();

    // A session command: `path` is relative to /session/{id}. Answers the
    // response's "value", or the driver's error text.
    Result<Json> command(const std::string& method, const std::string& path, const Json& body = nullptr);
    Result<Json> execute(const std::string& script, const Json& arguments = Json::array());
    // The script ends by calling its last argument with the result.
    Result<Json> execute_async(const std::string& script, const Json& arguments = Json::array());
    // Waits until the page's script has defined the bridge and the page has
    // rendered and queued the files named on the command line. The session
    // opens while the page still loads: whatever uses the page waits for this
    // first, and again after loading the page anew.
    Result<void> wait_for_page();
    // How long one request to the driver may take (100 s unless set: more
    // than the driver gives a script).
    void set_request_timeout(long seconds) { timeout_seconds_ = seconds; }

  private:
    WebDriverSession() = default;
    Result<Json> http(const std::string& method, const std::string& path, const Json& body);

    int driver_pid_ = -1;
    int port_ = 0;
    std::string session_id_;
    long timeout_seconds_ = 100;
};

}  // namespace quorvel::testing
