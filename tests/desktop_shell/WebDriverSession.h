#pragma once
// Drives the real desktop program through WebKitWebDriver: starts the driver
// on a free loopback port, opens a session that launches the program in its
// automation mode, and speaks the WebDriver protocol over HTTP.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Result.h"

namespace quorvel::testing {

using Json = nlohmann::json;

struct ProgramLaunch {
    std::filesystem::path binary;
    std::vector<std::string> arguments;
    // Added to the driver's environment, which the program inherits.
    std::vector<std::pair<std::string, std::string>> environment;
};

class WebDriverSession {
  public:
    static Result<std::unique_ptr<WebDriverSession>> start(const ProgramLaunch& launch);
    ~WebDriverSession();

    // A session command: `path` is relative to /session/{id}. Answers the
    // response's "value", or the driver's error text.
    Result<Json> command(const std::string& method, const std::string& path, const Json& body = nullptr);
    Result<Json> execute(const std::string& script, const Json& arguments = Json::array());
    // The script ends by calling its last argument with the result.
    Result<Json> execute_async(const std::string& script, const Json& arguments = Json::array());
    // How long one request to the driver may take (60 s unless set).
    void set_request_timeout(long seconds) { timeout_seconds_ = seconds; }

  private:
    WebDriverSession() = default;
    Result<Json> http(const std::string& method, const std::string& path, const Json& body);

    int driver_pid_ = -1;
    int port_ = 0;
    std::string session_id_;
    long timeout_seconds_ = 60;
};

}  // namespace quorvel::testing
