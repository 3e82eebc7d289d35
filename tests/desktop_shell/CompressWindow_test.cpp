// The compress view in the real program: queue, output folder, batch, result
// and settings over a restart. Saves pictures of the view for looking at.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "PdfFactory.h"
#include "WindowTest.h"

using quorvel::testing::Json;
using quorvel::testing::WebDriverSession;
using quorvel::testing::WindowTest;

namespace {

using quorvel::test::write_photo_pdf;

// Adds keyboard input and named pictures to the window fixture. The pictures are made at two
// window sizes, and the second size stays in force afterwards.
class CompressWindow : public WindowTest {
  protected:
    // The program in English or Chinese by its system language.
    std::unique_ptr<WebDriverSession> open_in(const std::string& language, std::vector<std::string> arguments = {}) {
        // The language goes into the program's environment, so the result does not depend on the
        // language of the machine that runs the tests.
        return open(std::move(arguments), {{"LANGUAGE", language}});
    }

    // WebDriver gives keys that print no character, such as Tab and Enter, code points of their
    // own in Unicode's private use area.
    static constexpr const char* TAB = "\uE004";
    static constexpr const char* ENTER = "\uE007";

    // Presses and releases each key in turn.
    void press(WebDriverSession& session, std::initializer_list<const char*> keys) {
        // Each key becomes a keyDown directly followed by its keyUp, so two keys give four actions
        // and no key is still held when the next one goes down.
        Json actions = Json::array();
        for (const char* key : keys) {
            actions.push_back({{"type", "keyDown"}, {"value", key}});
            actions.push_back({{"type", "keyUp"}, {"value", key}});
        }
        // All actions belong to one key source in one request, so the driver performs them in the
        // order of the list.
        auto pressed = session.command("POST", "/actions",
                                       {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
        EXPECT_TRUE(pressed) << (pressed ? "" : pressed.error());
    }

    // Saves the window's picture as build/screenshots/compress-{locale}-{size}-{state}.png,
    // and checks that nothing sticks out of the page sideways.
    void save_compress_picture(WebDriverSession& session, const std::string& name) {
        // The page has to come to rest first, or the width below could be measured in the middle
        // of a change of layout.
        settle(session);
        // scrollWidth grows beyond innerWidth as soon as some content is wider than the window.
        EXPECT_EQ(run(session, "return document.documentElement.scrollWidth <= innerWidth"), true) << name;
        save_picture(session, "compress-" + name);
    }

    void save_pictures(WebDriverSession& session, const std::string& locale, const std::string& state) {
        // The smaller size comes last, so the window is left at 820x560 for the caller.
        for (auto [width, height] : {std::pair{1000, 660}, std::pair{820, 560}}) {
            set_window(session, width, height);
            save_compress_picture(session, locale + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + state);
        }
    }
};

TEST_F(CompressWindow, CompressesAQueuedFileAndKeepsTheSettingsOverARestart) {
    std::filesystem::create_directories(folder / "in");
    const auto input = folder / "in/photo.pdf";
    // Only the path is named here; the test creates the "in" folder but not this one.
    const auto output_dir = folder / "out";
    write_photo_pdf(input, 2400, 1600);

    {
        auto session = open_in("en_US", {input.string()});
        ASSERT_TRUE(session);
        // The row shows the bare file name and keeps the full path in its title.
        EXPECT_EQ(run(*session, "return [...document.querySelectorAll('.queue-row .row-name')].map((n) => [n.textContent, n.title])"),
                  Json::array({Json::array({"photo.pdf", input.string()})}));
        EXPECT_EQ(run(*session, "return document.querySelector('.primary-button').textContent"), "Compress 1 file");
        // With a file queued but no output folder chosen, the batch cannot be started yet.
        EXPECT_EQ(run(*session, "return document.querySelector('.primary-button').disabled"), true);

        // The folder dialog answers with the output folder.
        EXPECT_EQ(call(*session, "command", "automation_answer_dialog", {{"answer", output_dir.string()}}), Json({{"ok", nullptr}}));
        click(*session, ".output-picker");
        wait_until(*session, "document.querySelector('.output-path').textContent === '" + output_dir.string() + "'");
        // By keyboard: Tab to the "smallest" profile, Space; Tab past the folder to the button, Enter.
        run(*session, "document.querySelector('.segment').focus()");
        // Focus starts on the first segment, so two Tabs reach the third, and Space selects it.
        press(*session, {TAB, TAB, " "});
        EXPECT_EQ(run(*session, "return document.querySelector('.segment.active').textContent"), "Smallest");
        press(*session, {TAB, TAB});
        // Makes sure that focus has reached the button and can be seen before Enter is sent;
        // otherwise the key would go to some other element.
        EXPECT_EQ(run(*session, R"(
            const focused = document.activeElement;
            return [focused.className, getComputedStyle(focused).outlineStyle];)"),
                  Json::array({"primary-button", "solid"}));
        press(*session, {ENTER});
        wait_until(*session, "document.querySelector('.result-bar')");

        auto row = run(*session, R"(
            const row = document.querySelector(".queue-row");
            return [row.className, row.querySelector(".saving-badge").textContent, row.querySelector(".row-detail").textContent,
                    document.querySelector(".result-text strong").textContent];)");
        EXPECT_EQ(row[0], "queue-row status-done");
        // The sign is the typographic minus, not a hyphen. regex_match has to cover the whole
        // text, so nothing may follow the percent sign.
        EXPECT_TRUE(std::regex_match(row[1].get<std::string>(), std::regex("−[0-9]+%"))) << row[1];
        // The pattern above also accepts a saving of zero, which would mean that the photo did not
        // shrink.
        EXPECT_NE(row[1], "−0%");
        EXPECT_TRUE(row[2].get<std::string>().find(" images · 110 DPI · ") != std::string::npos) << row[2];
        EXPECT_EQ(row[3], "1 file completed");

        auto written = output_dir / "photo-compressed.pdf";
        ASSERT_TRUE(std::filesystem::exists(written));
        EXPECT_LT(std::filesystem::file_size(written), std::filesystem::file_size(input));
        auto history = run(*session, "return JSON.parse(localStorage.getItem('quorvel.history'))");
        // One run of the batch adds one entry to the history kept in local storage.
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0]["mode"], "smallest");
        EXPECT_EQ(history[0]["succeeded"], 1);

        save_pictures(*session, "en", "done");
        click(*session, ".advanced-toggle");
        wait_until(*session, "document.querySelector('.advanced-panel')");
        // No resize is needed here: save_pictures has left the window at 820x560.
        save_compress_picture(*session, "en-820x560-advanced");
        set_window(*session, 1000, 660);
        save_compress_picture(*session, "en-1000x660-advanced");
        click(*session, ".advanced-toggle");
        choose_language(*session, "zh-CN");
        expect_title(*session, "夸沃");
        // The finished result is drawn again in the new language without another run.
        EXPECT_EQ(run(*session, "return document.querySelector('.result-text strong').textContent"), "1 个文件已完成");
        save_pictures(*session, "zh", "done");
        // Closes the window before the session goes out of scope, so the second start reads what
        // the first one stored.
        ASSERT_TRUE(session->command("DELETE", "/window"));
    }

    // The English system language gives way to the stored choice; the folder and profile stay.
    auto session = open_in("en_US");
    ASSERT_TRUE(session);
    expect_title(*session, "夸沃");
    EXPECT_EQ(run(*session, "return document.querySelector('.output-path').textContent"), output_dir.string());
    EXPECT_EQ(run(*session, "return document.querySelector('.segment.active').textContent"), "最小");
    // No file is named at this start, and the queue is not among the things kept, so it begins
    // empty.
    EXPECT_EQ(run(*session, "return document.querySelectorAll('.queue-row').length"), 0);
    save_pictures(*session, "zh", "empty");
    choose_language(*session, "en");
    save_pictures(*session, "en", "empty");
}

}  // namespace
