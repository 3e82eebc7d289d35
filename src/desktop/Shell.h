#pragma once
// What the desktop back-end needs of the window shell, and the form of one
// command request and its reply. The shell delivers page calls here; tests
// drive the back-end with a fake shell.
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::desktop {

using Json = nlohmann::ordered_json;

// Every method may be called from any thread.
class Shell {
  public:
    virtual ~Shell() = default;
    // Delivers a named event with its JSON payload to the page.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // Ends the application with this exit status.
    virtual void exit_application(int status) = 0;
    virtual std::string version() const = 0;
    virtual std::string identifier() const = 0;
    // The program's local application-data folder (under the XDG data home,
    // named by the identifier).
    virtual std::filesystem::path local_data_dir() const = 0;
    // The program's arguments, the program path excluded.
    virtual std::vector<std::string> arguments() const = 0;
};

// One command request. `args` is absent when the page sent a raw byte payload.
struct CommandRequest {
    std::string name;
    std::optional<Json> args;
};

// Answers a request exactly once: resolved with a JSON value, or rejected with
// an error value (a JSON string).
using CommandReply = std::function<void(std::expected<Json, Json>)>;

// JSON text for the page: bytes that are not UTF-8 (file names can hold them)
// become U+FFFD instead of failing the dump.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace quorvel::desktop
