// The page's layout in the real window, at the opening size 1000 x 660 and the
// smallest 820 x 560, in both languages: what must stay in view, what must not
// be covered, and what must show whole. Saves pictures of each state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "PdfFactory.h"
#include "WindowTest.h"

using quorvel::testing::click_button;
using quorvel::testing::Json;
using quorvel::testing::poll_until;
using quorvel::testing::reload;
using quorvel::testing::ROWS_QUEUED;
using quorvel::testing::start_with_output_folder;
using quorvel::testing::WebDriverSession;
using quorvel::testing::WindowTest;

namespace {

using quorvel::test::write_photo_pdf;

constexpr std::pair<int, int> WINDOW_SIZES[] = {{1000, 660}, {820, 560}};
constexpr const char* LOCALES[] = {"en", "zh-CN"};

std::string size_name(std::pair<int, int> size) {
    return std::to_string(size.first) + "x" + std::to_string(size.second);
}

std::string short_locale(const std::string& locale) { return locale == "en" ? "en" : "zh"; }

// Where the action dock and its main button are, against the stage's visible
// part; what the point at the button's centre hits; whether the stage itself
// scrolls; and how much of the queue list shows.
constexpr const char* DOCK_PLACE = R"(
    const stage = document.querySelector("main.stage-scroll");
    const view = stage.getBoundingClientRect();
    const inView = (rect) => rect.top >= view.top - 0.5 && rect.bottom <= view.bottom + 0.5 &&
        rect.left >= view.left - 0.5 && rect.right <= view.right + 0.5 && rect.bottom <= innerHeight;
    const dock = document.querySelector(".action-dock");
    const button = dock.querySelector(".primary-button");
    const rect = button.getBoundingClientRect();
    const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    const list = document.querySelector(".queue-list");
    // The card's parts lie inside it: none is cut off by its edge.
    const card = document.querySelector(".queue-card");
    const cardRect = card ? card.getBoundingClientRect() : null;
    const cut = card ? [...card.children].filter((part) => part.getBoundingClientRect().bottom > cardRect.bottom + 0.5).map((part) => part.className) : [];
    return {
        cardPartsCut: cut,
        dockInView: inView(dock.getBoundingClientRect()),
        buttonInView: inView(rect),
        buttonHit: button.contains(hit),
        buttonHeight: rect.height,
        buttonTextCut: button.scrollWidth > button.clientWidth,
        stageScrolls: stage.scrollHeight > stage.clientHeight + 1,
        listHeight: list ? list.clientHeight : null,
    };
)";

// The texts of the advanced panel that do not show whole: labels wider than
// their box, and placeholders wider than the room inside their field (the
// text's width in the field's font).
constexpr const char* CUT_TEXTS = R"(
    const context = document.createElement("canvas").getContext("2d");
    const cut = [];
    for (const label of document.querySelectorAll(".advanced-panel .field-label, .advanced-panel .switch, .advanced-panel button"))
        if (label.scrollWidth > label.clientWidth + 1) cut.push(`${label.textContent}: ${label.scrollWidth} px in ${label.clientWidth} px`);
    for (const input of document.querySelectorAll(".advanced-panel input[placeholder]")) {
        const style = getComputedStyle(input);
        context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const width = context.measureText(input.placeholder).width;
        // A number field keeps room for its stepper.
        const stepper = input.type === "number" ? 18 : 0;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - stepper;
        if (width > room) cut.push(`${input.placeholder}: ${Math.round(width)} px in ${Math.round(room)} px`);
    }
    return cut;
)";

class LayoutWindow : public WindowTest {
  protected:
    // Three small PDFs and one that is not a PDF, compressed into "out": three
    // rows done, one failed, the result bar shown.
    std::unique_ptr<WebDriverSession> open_with_results() {
        std::filesystem::create_directories(folder / "in");
        std::vector<std::string> inputs;
        for (const char* name : {"annual-report-2025.pdf", "scan-0001.pdf", "photos.pdf"}) {
            write_photo_pdf(folder / "in" / name, 600, 400);
            inputs.push_back((folder / "in" / name).string());
        }
        write_text(folder / "in/notes.pdf", "not a PDF");
        inputs.push_back((folder / "in/notes.pdf").string());
        auto session = open(inputs);
        if (!session) return session;
        start_with_output_folder(*session, folder / "out");
        EXPECT_EQ(poll_until(*session, ROWS_QUEUED, Json::array({4})), true);
        click_button(*session, ".action-dock", "Compress 4 files");
        EXPECT_EQ(poll_until(*session, "return !!document.querySelector('.result-bar') && !!document.querySelector('.queue-row.status-error');"),
                  true);
        return session;
    }

    // Once the page has settled: the dock in view, the list showing at least
    // `whole_rows` rows; then the picture layout-{name}-{state}.png.
    void expect_dock_in_view(WebDriverSession& session, const std::string& name, const std::string& state, int whole_rows) {
        settle(session);
        const std::string shown = name + " " + state;
        auto place = run(session, DOCK_PLACE);
        EXPECT_EQ(place["dockInView"], true) << shown << " " << place;
        EXPECT_EQ(place["buttonInView"], true) << shown << " " << place;
        EXPECT_EQ(place["buttonHit"], true) << shown << " " << place;
        EXPECT_EQ(place["buttonHeight"], 54) << shown;
        EXPECT_EQ(place["buttonTextCut"], false) << shown;
        EXPECT_EQ(place["stageScrolls"], false) << shown << " " << place;
        EXPECT_EQ(place["cardPartsCut"], Json::array()) << shown;
        if (whole_rows > 0) {
            EXPECT_GE(place["listHeight"].get<double>(), whole_rows * 64) << shown << ": the list shows fewer than " << whole_rows << " rows";
        }
        save_picture(session, "layout-" + name + "-" + state);
    }
};

TEST_F(LayoutWindow, ActionDockStaysInViewWhateverIsOpen) {
    auto session = open_with_results();
    ASSERT_TRUE(session);
    for (const char* locale : LOCALES) {
        choose_language(*session, locale);
        for (auto size : WINDOW_SIZES) {
            set_window(*session, size.first, size.second);
            const std::string name = short_locale(locale) + "-" + size_name(size);
            // Four rows and the result bar: the list shows two of them whole.
            expect_dock_in_view(*session, name, "four-rows", 2);

            click(*session, ".advanced-toggle");
            wait_until(*session, "document.querySelector('.advanced-panel')");
            // The advanced panel takes what is left; the list keeps one row.
            expect_dock_in_view(*session, name, "advanced", 1);
            EXPECT_EQ(run(*session, CUT_TEXTS), Json::array()) << name;

            // One row, as after removing the others.
            run(*session, R"(
                const rows = () => [...document.querySelectorAll(".queue-row")];
                for (const row of rows().slice(1)) row.querySelector(".remove").click();)");
            wait_until(*session, "document.querySelectorAll('.queue-row').length === 1");
            expect_dock_in_view(*session, name, "one-row-advanced", 1);

            // Empty queue: the drop zone and the advanced panel.
            click(*session, ".queue-buttons .ghost-button:last-child");
            wait_until(*session, "document.querySelector('.dropzone')");
            expect_dock_in_view(*session, name, "empty-advanced", 0);

            // Twenty thousand files: the button's longer text shows whole.
            run(*session, R"(
                const paths = Array.from({ length: 20000 }, (_, i) => `/queued/file-${i}.pdf`);
                window.__quorvelBridge.receive("drag", JSON.stringify({ type: "drop", paths }));)");
            wait_until(*session, "document.querySelector('.queue-summary')?.textContent.startsWith('20000 ')");
            expect_dock_in_view(*session, name, "many-rows-advanced", 1);
            click(*session, ".queue-buttons .ghost-button:last-child");
            wait_until(*session, "document.querySelector('.dropzone')");

            click(*session, ".advanced-toggle");
            wait_until(*session, "!document.querySelector('.advanced-panel')");
            // The next size starts from the four rows again.
            run(*session, R"(
                const paths = arguments[0];
                window.__quorvelBridge.receive("drag", JSON.stringify({ type: "drop", paths }));)",
                Json::array({Json::array({(folder / "in/annual-report-2025.pdf").string(), (folder / "in/scan-0001.pdf").string(),
                                          (folder / "in/photos.pdf").string(), (folder / "in/notes.pdf").string()})}));
            wait_until(*session, "document.querySelectorAll('.queue-row').length === 4");
            click_button(*session, ".action-dock", locale == std::string("en") ? "Compress 4 files" : "压缩 4 个文件");
            wait_until(*session, "document.querySelector('.result-bar') && document.querySelector('.queue-row.status-error')");
        }
    }
}


// What covers the about view: every control and text of the stage, first where
// it is at the top, then scrolled into view, is what the point at its centre
// hits. Also where the update panel is, against the window and the stage.
constexpr const char* ABOUT_COVERED = R"(
    const stage = document.querySelector("main.stage-scroll");
    const view = () => stage.getBoundingClientRect();
    const name = (element) => element ? `${element.tagName.toLowerCase()}.${element.className} "${element.textContent.trim().slice(0, 40)}"` : "nothing";
    const targets = [...stage.querySelectorAll("button, select, input, h2, h3, .info-description, .privacy-block, .history-row")]
        .filter((element) => element.offsetParent !== null);
    const covered = [];
    const look = (element, when) => {
        const rect = element.getBoundingClientRect();
        const x = rect.left + rect.width / 2, y = rect.top + rect.height / 2;
        if (y < view().top || y > view().bottom) return;
        const hit = document.elementFromPoint(x, y);
        if (!element.contains(hit)) covered.push(`${when}: ${name(element)} under ${name(hit)}`);
    };
    stage.scrollTop = 0;
    for (const element of targets) look(element, "at the top");
    for (const element of targets) {
        element.scrollIntoView({ block: "nearest" });
        look(element, "scrolled to");
    }
    const panel = document.querySelector(".update-panel").getBoundingClientRect();
    for (const button of document.querySelectorAll(".update-panel button")) look(button, "panel");
    return {
        covered,
        panelFromRight: Math.round(innerWidth - panel.right),
        panelFromBottom: Math.round(innerHeight - panel.bottom),
        stageAbovePanel: view().bottom <= panel.top,
        stageScrollable: stage.scrollHeight > stage.clientHeight,
    };
)";

// The heights of the primary buttons shown, and of the update panel's install
// button (shown only when a newer version is found: a stand-in with its classes).
constexpr const char* PRIMARY_HEIGHTS = R"(
    const heights = [...document.querySelectorAll(".primary-button")]
        .filter((button) => button.offsetParent !== null)
        .map((button) => [button.textContent.trim(), button.getBoundingClientRect().height]);
    const panel = document.querySelector(".update-panel");
    if (panel) {
        const install = document.createElement("button");
        install.className = "primary-button update-install";
        install.textContent = "Download and install";
        panel.append(install);
        heights.push(["update panel install", install.getBoundingClientRect().height]);
        install.remove();
    }
    return heights;
)";

TEST_F(LayoutWindow, AboutViewIsNeverCoveredByTheUpdatePanel) {
    std::filesystem::create_directories(folder / "out");
    auto session = open();
    ASSERT_TRUE(session);
    start_with_output_folder(*session, folder / "out");
    // One earlier batch.
    run(*session, R"(localStorage.setItem("quorvel.history", JSON.stringify([
        { id: "a", at: "2026-03-02T15:20:00.000Z", files: 3, succeeded: 2, inputBytes: 48234496, outputBytes: 9123456, mode: "smallest" }]));)");
    reload(*session);
    click(*session, "[data-view='about']");
    // The diagnostics' path under the buttons makes the view longer.
    click(*session, ".info-buttons .primary-button");
    wait_until(*session, "document.querySelector('.result-area')");
    for (const char* locale : LOCALES) {
        choose_language(*session, locale);
        for (auto size : WINDOW_SIZES) {
            set_window(*session, size.first, size.second);
            const std::string name = short_locale(locale) + "-" + size_name(size);
            run(*session, "document.querySelector('main').scrollTop = 0");
            save_picture(*session, "layout-about-" + name + "-top");
            auto shown = run(*session, ABOUT_COVERED);
            EXPECT_EQ(shown["covered"], Json::array()) << name;
            EXPECT_EQ(shown["panelFromRight"], 28) << name;
            EXPECT_EQ(shown["panelFromBottom"], 48) << name;
            EXPECT_EQ(shown["stageAbovePanel"], true) << name;
            run(*session, "document.querySelector('main').scrollTop = 1e6");
            save_picture(*session, "layout-about-" + name + "-end");
            for (const auto& [text, height] : run(*session, PRIMARY_HEIGHTS).get<std::vector<std::pair<std::string, double>>>())
                EXPECT_EQ(height, 54) << name << " " << text;
        }
    }
}

TEST_F(LayoutWindow, PrimaryButtonsOfTheToolViewsAre54PixelsHigh) {
    std::filesystem::create_directories(folder / "in");
    write_photo_pdf(folder / "in/a.pdf", 300, 200);
    write_photo_pdf(folder / "in/b.pdf", 300, 200);
    auto session = open({(folder / "in/a.pdf").string(), (folder / "in/b.pdf").string()});
    ASSERT_TRUE(session);
    start_with_output_folder(*session, folder / "out");
    ASSERT_EQ(poll_until(*session, ROWS_QUEUED, Json::array({2})), true);
    for (const char* view : {"merge", "split", "convert", "privacy"}) {
        click(*session, std::string("[data-view='") + view + "']");
        auto heights = run(*session, PRIMARY_HEIGHTS);
        EXPECT_FALSE(heights.empty()) << view;
        for (const auto& [text, height] : heights.get<std::vector<std::pair<std::string, double>>>())
            EXPECT_EQ(height, 54) << view << " " << text;
    }
}

TEST_F(LayoutWindow, NoticeShowsAboveTheComparisonDialog) {
    auto session = open_with_compressed_photo(1200, 800);
    ASSERT_TRUE(session);

    for (const char* locale : LOCALES) {
        choose_language(*session, locale);
        click(*session, ".queue-row .row-actions .icon-button");
        wait_until(*session, "document.querySelector('.comparison-dialog img')");
        // A second comparison asked while the dialog is open fails: its
        // output is gone. Its notice must show over the open dialog.
        std::filesystem::remove(folder / "out/photo-compressed.pdf");
        run(*session, "document.querySelector('.queue-row .row-actions .icon-button').click()");
        wait_until(*session, "document.querySelector('.notice') && !document.querySelector('.notice').textContent.includes('…')");
        for (auto size : WINDOW_SIZES) {
            set_window(*session, size.first, size.second);
            auto top = run(*session, R"(
                const notice = document.querySelector(".notice");
                const rect = notice.getBoundingClientRect();
                return [!!document.querySelector(".comparison-dialog"),
                        notice.contains(document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2))];)");
            EXPECT_EQ(top, Json::array({true, true})) << locale << " " << size_name(size);
            save_picture(*session, "layout-comparison-notice-" + short_locale(locale) + "-" + size_name(size));
        }
        // A click reaches it, as a user's would, and closes it; the dialog stays.
        click(*session, ".notice");
        wait_until(*session, "!document.querySelector('.notice')");
        EXPECT_EQ(run(*session, "return !!document.querySelector('.comparison-dialog')"), true);
        click(*session, ".comparison-head button");
        wait_until(*session, "!document.querySelector('.comparison-dialog')");
        // The next language compares a fresh output.
        click_button(*session, ".action-dock", locale == std::string("en") ? "Compress 1 file" : "压缩 1 个文件");
        wait_until(*session, "document.querySelector('.queue-row.status-done')");
        wait_until(*session, "!document.querySelector('.cancel')");
    }
}

}  // namespace
