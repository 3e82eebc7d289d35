/*
 * Checks how messages from the page are parsed and which shell operations it may ask for. The
 * parsing tests feed raw text to parse_page_message and push it to the limits on nesting, size and
 * number of values, one step inside and one step beyond. The operation tests go through ask, which
 * hands a request to handle_shell_operation with a fake window and returns the answer. The last
 * test pins down the default capability that decides what is allowed.
 */
#include <gtest/gtest.h>

#include "AppContext.h"
#include "Capability.h"
#include "PageBridge.h"

using namespace quorvel;
using namespace quorvel::desktop;

namespace {

// Keeps the names of the operations that reach it, so a test can tell a request refused beforehand
// from one the window itself turned down. Only "window.title" succeeds.
struct FakeWindow : NativeWindowOperations {
    std::string window_label = "main";
    std::vector<std::string> operations;
    std::optional<OpenDialogOptions> dialog;

    std::string label() const override { return window_label; }
    Result<Json> operation(std::string_view name, const Json&) override {
        operations.emplace_back(name);
        if (name == "window.title") return Json("夸沃");
        return fail(UNSUPPORTED_TEXT);
    }
    void open_dialog(const OpenDialogOptions& options, PageReply reply) override {
        dialog = options;
        // Replies before returning, with null as the result. ask depends on this, since it reads
        // its answer as soon as the call is over.
        reply(Json(nullptr));
    }
};

// Sends one operation and returns its answer. The context is created on the first call and shared
// by the later ones, while the window is the caller's own.
std::expected<Json, std::string> ask(FakeWindow& window, const std::string& operation, const Json& args = Json::object()) {
    static const auto context = *create_app_context({});
    std::optional<std::expected<Json, std::string>> answer;
    // The callback writes to a local variable by reference, so the answer has to come before this
    // function returns. One that has not come by then is reported as a test failure.
    handle_shell_operation(context, true, window, operation, args, [&](auto result) { answer = result; });
    EXPECT_TRUE(answer) << operation << " was not answered";
    return answer.value_or(std::unexpected("no answer"));
}

TEST(PageBridge, ReadsCommandAndShellMessages) {
    auto command = parse_page_message(R"({"kind":"command","name":"inspect_files","args":{"paths":[]}})");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, PageMessage::Kind::Command);
    EXPECT_EQ(command->name, "inspect_files");
    EXPECT_EQ(command->args, Json::parse(R"({"paths":[]})"));
    auto shell = parse_page_message(R"({"kind":"shell","operation":"window.title"})");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->kind, PageMessage::Kind::ShellOperation);
    // A message without "args" reads as if it had an empty object.
    EXPECT_EQ(shell->args, Json::object());
    for (const char* bad : {"", "[]", "not json", R"({"kind":"other","name":"x"})", R"({"kind":"command"})",
                            R"({"kind":"shell","operation":5})"})
        EXPECT_FALSE(parse_page_message(bad)) << bad;
}

// Nesting is refused before any value is built: copying a value nested tens
// of thousands deep would overflow the stack.
TEST(PageBridge, RefusesMessagesNestedTooDeeply) {
    const std::string too_deep = "the page's message nests more than 256 levels deep";
    // Builds a command whose "paths" value is the opening text repeated, then the closing text
    // repeated. With 254 levels the message is 256 deep and accepted; with 255 it is 257 deep and
    // refused.
    auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
        std::string inner;
        for (std::size_t i = 0; i < levels; ++i) inner += open;
        for (std::size_t i = 0; i < levels; ++i) inner += close;
        // The message object and "args" are two levels of their own.
        return R"({"kind":"command","name":"inspect_files","args":{"paths":)" + inner + "}}";
    };
    // Depth is judged before syntax: the 300 nested objects have no innermost value and the
    // unclosed arrays never end, yet both must give the nesting error. Brackets inside a string do
    // not count, so the last case is accepted.
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {nested(254, "[", "]"), true},
        {nested(255, "[", "]"), false},
        {nested(50000, "[", "]"), false},
        {nested(300, R"({"a":)", "}"), false},
        {nested(50000, "[", ""), false},  // never closed
        {R"({"kind":"command","name":"x","args":{"paths":[")" + std::string(100000, '[') + R"("]}})", true},
    };
    for (const auto& c : cases) {
        auto read = parse_page_message(c.text);
        EXPECT_EQ(read.has_value(), c.accepted) << c.text.substr(0, 80);
        if (!c.accepted) {
            EXPECT_EQ(read.error(), too_deep);
        }
    }
    // Looks at the third of the 254 arrays, which holds just the fourth. An accepted message keeps
    // its nested values.
    EXPECT_EQ(parse_page_message(nested(254, "[", "]"))->args["paths"][0][0].size(), 1u);
}

TEST(PageBridge, RefusesMessagesOverTheSizeLimit) {
    std::string at_limit = R"({"kind":"command","name":"inspect_files","args":{"paths":["a"]}})";
    // Spaces after the object are valid JSON, so the text grows to exactly the limit without
    // changing its meaning. The one space added later is then the only reason for the refusal.
    at_limit.resize(PAGE_MESSAGE_LIMIT, ' ');
    auto read = parse_page_message(at_limit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->args, Json::parse(R"({"paths":["a"]})"));
    at_limit += ' ';
    EXPECT_EQ(parse_page_message(at_limit), std::unexpected(std::string("the page's message is larger than 32 MiB")));
}

// Ten million empty arrays fit the size limit and would take gigabytes once
// read: the values are counted before any is built.
TEST(PageBridge, RefusesMessagesOfTooManyValues) {
    auto with = [](std::size_t values, const std::string& value) {
        // The message object, "kind", "name" and "args" with its array are five.
        std::string text = R"({"kind":"command","name":"inspect_files","args":{"paths":[)";
        // Counting starts at the five values already there: with(7, "[]") adds two elements and
        // gives "paths":[[],[]]. The comma is left out before the first one.
        for (std::size_t i = 5; i < values; ++i) text += (i > 5 ? "," : "") + value;
        return text + "]}}";
    };
    const std::string too_many = "the page's message holds more than 1000000 values";
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {with(PAGE_MESSAGE_VALUE_LIMIT, "[]"), true},
        {with(PAGE_MESSAGE_VALUE_LIMIT + 1, "[]"), false},
        {with(PAGE_MESSAGE_VALUE_LIMIT + 1, "0"), false},
        {with(PAGE_MESSAGE_VALUE_LIMIT + 1, "{}"), false},
        {with(10'000'000, "[]"), false},
    };
    for (const auto& c : cases) {
        // Makes sure the size limit is not what refuses the text. Ten million values of "[]" with
        // their commas come to about 30 million bytes, under 32 MiB.
        ASSERT_LE(c.text.size(), PAGE_MESSAGE_LIMIT);
        auto read = parse_page_message(c.text);
        EXPECT_EQ(read.has_value(), c.accepted) << c.text.size();
        if (!c.accepted) {
            EXPECT_EQ(read.error(), too_many) << c.text.size();
        }
    }
}

TEST(PageBridge, RefusesWhatTheCapabilityLacks) {
    FakeWindow window;
    for (const char* refused : {"dialog.save", "dialog.message", "dialog.ask", "dialog.confirm", "window.set_size",
                                "window.minimize", "window.close", "window.set_fullscreen", "app.exit", ""}) {
        EXPECT_EQ(ask(window, refused), std::unexpected(operation_refused_text(refused))) << refused;
    }
    // None of the refused names got as far as the window.
    EXPECT_TRUE(window.operations.empty());

    // The capability depends on the window's label too: "window.title" is answered for "main" but
    // refused here.
    FakeWindow other;
    other.window_label = "other";
    EXPECT_EQ(ask(other, "window.title"), std::unexpected(operation_refused_text("window.title")));
}

TEST(PageBridge, AnswersAllowedOperations) {
    FakeWindow window;
    EXPECT_EQ(ask(window, "app.version"), Json("1.0.0-rc.10"));
    EXPECT_EQ(ask(window, "app.identifier"), Json("com.quorvel.desktop"));
    EXPECT_EQ(ask(window, "window.title"), Json("夸沃"));
    // The expected answer is "unsupported" and not the refusal text, so this name is allowed but
    // has nothing to carry it out.
    EXPECT_EQ(ask(window, "menu.new"), std::unexpected(std::string("unsupported")));
    EXPECT_EQ(ask(window, "dialog.open", {{"directory", true}, {"title", "Choose output folder"}}), Json(nullptr));
    ASSERT_TRUE(window.dialog);
    EXPECT_TRUE(window.dialog->directory);
    EXPECT_EQ(window.dialog->title, "Choose output folder");
    // The 7 among the extensions is not a text, and the whole request fails because of it instead
    // of the entry being dropped.
    EXPECT_EQ(ask(window, "dialog.open", {{"filters", {{{"name", "PDF"}, {"extensions", {"pdf", 7}}}}}}),
              std::unexpected(std::string("dialog filter extensions must be texts")));
}

TEST(Capability, HoldsTheListedOperationsOnly) {
    auto capability = default_capability();
    EXPECT_EQ(capability.operations.size(), 94u);
    for (const char* allowed : {"window.set_title", "window.toggle_maximize", "dialog.open", "app.version", "event.listen"})
        EXPECT_TRUE(operation_allowed(capability, "main", allowed)) << allowed;
    // Counts the operations that change the window by their prefixes. Adding another window.set_
    // or window.toggle_ operation to the capability fails the check below, as well as the total of
    // 94 above.
    std::size_t changes = 0;
    for (const auto& operation : capability.operations)
        if (operation.starts_with("window.") && !operation.starts_with("window.is_") &&
            (operation.starts_with("window.set_") || operation.starts_with("window.toggle_")))
            ++changes;
    EXPECT_EQ(changes, 2u);
}

}  // namespace
