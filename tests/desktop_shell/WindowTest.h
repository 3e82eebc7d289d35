#pragma once
// The real program under Xvfb, driven through WebKitWebDriver: each test
// starts a program of its own, in automation mode, with its own data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestFolder.h"
#include "WebDriverSession.h"

namespace quorvel::testing {

// Calls the page-side bridge and resolves with {ok: value} or {rejected: text}.
inline constexpr const char* BRIDGE_CALL = R"(
    const [kind, name, args, done] = arguments;
    const bridge = window.__quorvelBridge;
    const call = kind === "command" ? bridge.invoke(name, args) : bridge.shellCall(name, args);
    call.then((value) => done({ ok: value }), (rejected) => done({ rejected }));
)";

// The driver sends screenshots as Base64 text.
inline std::string decode_base64(const std::string& encoded) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0, value = 0;
    for (char c : encoded) {
        auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        value = (value << 6) | static_cast<unsigned>(at);
        if ((bits += 6) >= 8) bytes += static_cast<char>((value >> (bits -= 8)) & 0xff);
    }
    return bytes;
}

class WindowTest : public ::testing::Test {
  protected:
    std::unique_ptr<WebDriverSession> open(std::vector<std::string> arguments = {},
                                           std::vector<std::pair<std::string, std::string>> environment = {},
                                           std::filesystem::path binary = QUORVEL_DESKTOP) {
        environment.emplace_back("QUORVEL_AUTOMATION", "1");
        environment.emplace_back("XDG_DATA_HOME", (folder / "data").string());
        environment.emplace_back("XDG_CACHE_HOME", (folder / "cache").string());
        auto session = WebDriverSession::start({binary, std::move(arguments), std::move(environment)});
        if (!session) ADD_FAILURE() << session.error();
        return session ? std::move(*session) : nullptr;
    }

    Json call(WebDriverSession& session, const std::string& kind, const std::string& name, const Json& args = Json::object()) {
        auto answer = session.execute_async(BRIDGE_CALL, Json::array({kind, name, args}));
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        return answer ? *answer : Json();
    }

    Json run(WebDriverSession& session, const std::string& script, const Json& arguments = Json::array()) {
        auto answer = session.execute(script, arguments);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        return answer ? *answer : Json();
    }

    // Waits until the page has queued the files named on the command line.
    void wait_for_page(WebDriverSession& session) { wait_until(session, "document.querySelector('.app[data-ready]')"); }

    // Waits until the script expression is truthy (the driver's time-out ends a wait that never succeeds).
    void wait_until(WebDriverSession& session, const std::string& expression) {
        auto shown = session.execute_async(
            "const done = arguments[0];\n"
            "const check = () => (" + expression + ") ? done(true) : setTimeout(check, 20);\n"
            "check();");
        EXPECT_TRUE(shown) << expression << ": " << (shown ? "" : shown.error());
    }

    // Clicks the first element the CSS selector finds, the way a user would.
    void click(WebDriverSession& session, const std::string& selector) {
        auto element = session.command("POST", "/element", {{"using", "css selector"}, {"value", selector}});
        ASSERT_TRUE(element) << selector << ": " << element.error();
        auto id = element->begin().value().get<std::string>();
        auto clicked = session.command("POST", "/element/" + id + "/click", Json::object());
        EXPECT_TRUE(clicked) << selector << ": " << (clicked ? "" : clicked.error());
    }

    // Picks the language in the page's selector, as a user would, and waits until the page shows it.
    void choose_language(WebDriverSession& session, const std::string& locale) {
        run(session, R"(
            const select = document.querySelector(".language select");
            select.value = arguments[0];
            select.dispatchEvent(new Event("change", { bubbles: true }));)",
            Json::array({locale}));
        wait_until(session, "document.querySelector('.app').dataset.locale === '" + locale + "'");
    }

    // The window's picture as PNG bytes, taken once the page has painted its latest changes.
    std::string screenshot(WebDriverSession& session) {
        auto painted = session.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)))");
        EXPECT_TRUE(painted) << (painted ? "" : painted.error());
        auto shot = session.command("GET", "/screenshot");
        EXPECT_TRUE(shot) << (shot ? "" : shot.error());
        if (!shot || !shot->is_string()) return {};
        return decode_base64(shot->get<std::string>());
    }

    TestFolder folder;
};

}  // namespace quorvel::testing
