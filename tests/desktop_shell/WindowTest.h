#pragma once
// The real program under Xvfb, driven through WebKitWebDriver: each test
// starts a program of its own, in automation mode, with its own data folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PNG.h"
#include "PdfFactory.h"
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

// Polls the script body until it returns a truthy value; answers it, or null
// once WAIT_LIMIT_MS has passed. A check that throws counts as not yet.
inline Json poll_until(WebDriverSession& session, const std::string& body, const Json& arguments = Json::array()) {
    Json all = arguments;
    all.push_back(WAIT_LIMIT_MS);
    auto answer = session.execute_async(R"(
        const args = [...arguments];
        const done = args.pop();
        const limit = args.pop();
        const check = () => {)" + body + R"(};
        const started = Date.now();
        const poll = () => {
            let value = null;
            try { value = check(...args); } catch (error) {}
            if (value) done(value);
            else if (Date.now() - started > limit) done(null);
            else setTimeout(poll, 20);
        };
        poll();
    )", all);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? *answer : Json();
}

// Clicks the button whose text is `text` inside `scope` (a selector), once it
// shows and is enabled.
inline void click_button(WebDriverSession& session, const std::string& scope, const std::string& text) {
    auto clicked = poll_until(session, R"(
        const [scope, text] = arguments;
        const button = [...document.querySelectorAll(scope + " button")].find((b) => b.textContent.trim() === text);
        if (!button || button.disabled) return false;
        button.click();
        return true;
    )", Json::array({scope, text}));
    EXPECT_EQ(clicked, true) << text;
}

// Loads the page anew and waits until it is ready.
inline void reload(WebDriverSession& session) {
    ASSERT_TRUE(session.command("POST", "/refresh", Json::object()));
    auto ready = session.wait_for_page();
    ASSERT_TRUE(ready) << ready.error();
}

// Chooses the output folder as a stored setting and loads the page again, so
// that it starts with it (and with the files named on the command line).
inline void start_with_output_folder(WebDriverSession& session, const std::filesystem::path& folder) {
    // The page writes its settings once it has started, as it has by now: store the folder after that.
    auto stored = session.execute("localStorage.setItem('quorvel.outputDir', arguments[0]); localStorage.setItem('quorvel.locale', 'en');",
                                  Json::array({folder.string()}));
    ASSERT_TRUE(stored) << stored.error();
    reload(session);
    auto shown = poll_until(session, R"(
        const shown = document.querySelector(".app[data-ready] .output-path");
        return shown && shown.textContent === arguments[0];)", Json::array({folder.string()}));
    ASSERT_EQ(shown, true) << "the page did not start with the stored output folder";
}

inline constexpr const char* ROWS_QUEUED = "return document.querySelectorAll('.queue-row').length === arguments[0];";

class WindowTest : public ::testing::Test {
  protected:
    std::unique_ptr<WebDriverSession> open(std::vector<std::string> arguments = {},
                                           std::vector<std::pair<std::string, std::string>> environment = {},
                                           std::filesystem::path binary = QUORVEL_DESKTOP) {
        environment.emplace_back("QUORVEL_AUTOMATION", "1");
        environment.emplace_back("XDG_DATA_HOME", (folder / "data").string());
        // WebKit's helper processes may still write their shader cache after
        // the window has closed: it lives outside the test's folder, shared by
        // every window test, so that removing the folder never races them.
        environment.emplace_back("XDG_CACHE_HOME",
                                 (std::filesystem::temp_directory_path() /
                                  ("quorvel-window-tests-cache-" + std::to_string(::getuid())))
                                     .string());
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

    // The program started with a photo PDF "in/photo.pdf" of the given pixel
    // size, which the page has compressed into "out" (the stored output folder).
    std::unique_ptr<WebDriverSession> open_with_compressed_photo(std::uint32_t width, std::uint32_t height) {
        std::filesystem::create_directories(folder / "in");
        quorvel::test::write_photo_pdf(folder / "in/photo.pdf", width, height);
        auto session = open({(folder / "in/photo.pdf").string()});
        if (!session) return session;
        start_with_output_folder(*session, folder / "out");
        EXPECT_EQ(poll_until(*session, ROWS_QUEUED, Json::array({1})), true);
        click_button(*session, ".action-dock", "Compress 1 file");
        EXPECT_EQ(poll_until(*session, "return !!document.querySelector('.queue-row.status-done');"), true);
        return session;
    }

    // Waits until the page is ready again, after it was loaded anew.
    void wait_for_page(WebDriverSession& session) {
        auto ready = session.wait_for_page();
        EXPECT_TRUE(ready) << ready.error();
    }

    // Waits until the script expression is truthy.
    void wait_until(WebDriverSession& session, const std::string& expression) {
        EXPECT_EQ(poll_until(session, "return !!(" + expression + ");"), true) << expression;
    }

    // Clicks the first element the CSS selector finds, the way a user would,
    // once it shows and is enabled.
    void click(WebDriverSession& session, const std::string& selector) {
        auto shown = poll_until(session, R"(
            const element = document.querySelector(arguments[0]);
            return !!element && element.getClientRects().length > 0 && !element.disabled;)", Json::array({selector}));
        ASSERT_EQ(shown, true) << selector << " does not show";
        auto element = session.command("POST", "/element", {{"using", "css selector"}, {"value", selector}});
        ASSERT_TRUE(element) << selector << ": " << element.error();
        auto id = element->begin().value().get<std::string>();
        auto clicked = session.command("POST", "/element/" + id + "/click", Json::object());
        EXPECT_TRUE(clicked) << selector << ": " << (clicked ? "" : clicked.error());
    }

    // The page sets the window's title once it has rendered the language.
    void expect_title(WebDriverSession& session, const std::string& title) {
        Json shown;
        eventually([&] { return (shown = call(session, "shell", "window.title")) == Json({{"ok", title}}); });
        EXPECT_EQ(shown, Json({{"ok", title}}));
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

    // Styles and layout have been applied and every transition has ended:
    // two frames, then frames until nothing moves but what moves for ever.
    void settle(WebDriverSession& session) {
        auto settled = session.execute_async(R"(
            const [limit, done] = arguments;
            const started = Date.now();
            const moving = () => document.getAnimations().some(
                (animation) => animation.playState === "running" && animation.effect?.getComputedTiming().iterations !== Infinity);
            const look = (frames) => {
                if (frames < 2 || (moving() && Date.now() - started < limit)) requestAnimationFrame(() => look(frames + 1));
                else requestAnimationFrame(() => done(!moving()));
            };
            look(0);)", Json::array({WAIT_LIMIT_MS}));
        EXPECT_TRUE(settled) << (settled ? "" : settled.error());
        EXPECT_EQ(settled ? *settled : Json(), true) << "the page never came to rest";
    }

    void set_window(WebDriverSession& session, int width, int height) {
        ASSERT_TRUE(session.command("POST", "/window/rect", {{"width", width}, {"height", height}}));
        wait_until(session, "innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height));
        settle(session);
    }

    // Saves the window's picture as build/screenshots/{name}.png for review.
    void save_picture(WebDriverSession& session, const std::string& name) {
        auto png = screenshot(session);
        ASSERT_TRUE(decode_png(png)) << name;
        std::filesystem::create_directories(QUORVEL_SCREENSHOTS);
        write_text(std::filesystem::path(QUORVEL_SCREENSHOTS) / (name + ".png"), png);
    }

    // Saves {name}-820x560.png at the smallest window size and {name}.png at
    // the opening size, which the window keeps afterwards.
    void save_screenshot(WebDriverSession& session, const std::string& name) {
        for (auto [width, height, suffix] : {std::tuple{820, 560, "-820x560"}, std::tuple{1000, 660, ""}}) {
            set_window(session, width, height);
            save_picture(session, name + suffix);
        }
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
