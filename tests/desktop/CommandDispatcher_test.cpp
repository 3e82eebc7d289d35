/*
 * Runs desktop commands by name against a fake shell and compares their replies, then tests the
 * argument readers directly on small JSON values. The dispatcher tests build a fresh `FakeShell`
 * and `JobControl`, pass a name with JSON arguments through `dispatch_command`, `send` or `call`,
 * and inspect the value or error text that comes back. An argument set of `std::nullopt` stands
 * for a payload of raw bytes instead of JSON. The reader tests skip dispatch, so accepted values
 * and numeric limits are pinned apart from any command's own work.
 */
#include "CommandDispatcher.h"

#include <gtest/gtest.h>

#include "FakeShell.h"
#include "TestFolder.h"

using namespace quorvel::desktop;
using namespace quorvel::desktop::test;

namespace {

Json parse(const std::string& text) { return Json::parse(text); }

}  // namespace

TEST(Dispatcher, NamesMatchExactly) {
    FakeShell shell;
    JobControl jobs;
    // Near misses of real names: different case, a trailing space, nothing at all, an extra
    // underscore. Lookup must neither trim nor fold case.
    for (const char* name : {"Compress_pdfs", "compress_pdfs ", "", "check_for_update_", "STARTUP_FILES"}) {
        bool replied = false;
        // A false return means the name was not taken, and the callback must then stay uncalled; a
        // caller can rely on the return value alone to know that no reply is coming.
        EXPECT_FALSE(dispatch_command({name, Json::object()}, [&](auto) { replied = true; }, shell, jobs)) << name;
        EXPECT_FALSE(replied) << name;
    }
    EXPECT_TRUE(shell.events().empty());
}

TEST(Dispatcher, EveryCommandOfTheTableIsAnswered) {
    std::vector<std::string> names;
    for (const auto& command : command_table()) names.emplace_back(command.name);
    // Vector equality also compares order, so adding, removing, renaming or moving a table entry
    // means editing this list too.
    EXPECT_EQ(names, (std::vector<std::string>{"startup_files", "inspect_files", "scan_pdf_folder", "compress_pdfs",
                                               "cancel_compression", "open_result", "pdf_page_count",
                                               "pdf_page_previews", "merge_pdfs", "split_pdf", "organize_pdf",
                                               "number_pdf_pages", "watermark_pdf", "analyze_pdf", "sanitize_pdf",
                                               "compress_pdf_to_target", "convert_images_to_pdf",
                                               "export_scanned_pdf_pages", "export_diagnostics", "check_for_update",
                                               "download_update", "install_update", "open_update_download"}));
    FakeShell shell;
    JobControl jobs;
    // With an empty object, a command that needs arguments answers with an error, and that counts:
    // only readiness of the future is checked, not its content. The 30 seconds bound the wait, so
    // a command that never replies fails here under its name instead of hanging the run.
    for (const auto& name : names) EXPECT_EQ(send(shell, jobs, name, Json::object()).wait_for(std::chrono::seconds(30)),
                                             std::future_status::ready) << name;
}

// What each argument kind accepts and refuses, through the commands that read it.
TEST(Dispatcher, ArgumentKinds) {
    TestFolder dir;
    const std::string folder = dir.path().string();
    // `error_part` is a fragment expected in the error and is ignored for accepted cases. The
    // first case also carries an extra `unused` key, which must not cause a refusal.
    struct Case {
        std::string command;
        std::string args;
        bool accepted;
        std::string error_part;
    } cases[] = {
        {"scan_pdf_folder", R"({"path": ")" + folder + R"(", "recursive": false, "unused": [1]})", true, ""},
        {"scan_pdf_folder", R"({"path": ")" + folder + R"("})", false, "missing"},
        {"scan_pdf_folder", R"({"path": ")" + folder + R"(", "recursive": null})", false, "boolean"},
        {"scan_pdf_folder", R"({"path": ")" + folder + R"(", "recursive": 1})", false, "boolean"},
        {"scan_pdf_folder", R"({"path": ")" + folder + R"(", "recursive": "true"})", false, "boolean"},
        {"scan_pdf_folder", R"({"path": 5, "recursive": true})", false, "string"},
        {"scan_pdf_folder", R"({"path": ")" + folder + R"(\u0000x", "recursive": true})", false, "NUL"},
        {"inspect_files", R"({"paths": []})", true, ""},
        {"inspect_files", R"({"paths": ["a", 3]})", false, "element 1"},
        {"inspect_files", R"({"paths": "a"})", false, "list"},
        {"inspect_files", R"({"paths": ["a\u0000b"]})", false, "NUL"},
        {"open_result", R"({"path": "/nonexistent/x.pdf"})", false, "missing"},
        {"open_result", R"({"path": "/nonexistent/x.pdf", "reveal": null})", false, "boolean"},
        {"export_diagnostics", R"({"outputDir": null})", false, "string"},
    };
    FakeShell shell;
    JobControl jobs;
    for (const auto& c : cases) {
        auto reply = call(shell, jobs, c.command, parse(c.args));
        const std::string error = error_of(reply);
        if (c.accepted) {
            EXPECT_TRUE(reply) << c.args << ": " << error;
            continue;
        }
        ASSERT_FALSE(reply) << c.args;
        EXPECT_NE(error.find("`" + c.command + "`"), std::string::npos) << error;
        // List positions in errors count from zero: `["a", 3]` fails at its second entry and
        // reports "element 1".
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

TEST(Dispatcher, ArgumentErrorNamesTheKey) {
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "open_result", parse(R"({"path": "/x", "reveal": "yes"})"));
    EXPECT_EQ(error_of(reply),
              "invalid argument `reveal` of command `open_result`: expected a boolean, found string");
}

// A byte payload is an error only once a command reads an argument from it. `scan_pdf_folder`
// stops at `path`, while the two commands without such arguments still give their normal replies:
// false with no job running, and an empty list.
TEST(Dispatcher, BytePayloadFailsTheFirstWireArgumentOnly) {
    FakeShell shell;
    JobControl jobs;
    auto scan = call(shell, jobs, "scan_pdf_folder", std::nullopt);
    EXPECT_NE(error_of(scan).find("`path`"), std::string::npos);
    EXPECT_NE(error_of(scan).find("bytes payload"), std::string::npos);
    EXPECT_EQ(call(shell, jobs, "cancel_compression", std::nullopt), Reply(Json(false)));
    EXPECT_EQ(call(shell, jobs, "startup_files", std::nullopt), Reply(Json::array()));
}

TEST(Dispatcher, AnExceptionInABodyBecomesItsErrorText) {
    FakeShell shell;
    // Makes the fake shell fail when the command body asks for its arguments; the failure must
    // arrive as a reply with the command name in front, not escape from the dispatcher.
    shell.arguments_fail = true;
    JobControl jobs;
    auto reply = call(shell, jobs, "startup_files");
    EXPECT_EQ(error_of(reply), "Command startup_files failed: arguments unavailable");
}

TEST(Dispatcher, ReplyTextSurvivesFileNamesThatAreNotUtf8) {
    // Byte 0xFF never occurs in valid UTF-8. It must come out as U+FFFD, encoded EF BF BD, with
    // the rest of the name intact.
    Json value = Json::array({std::string("bad\xff name.pdf")});
    EXPECT_EQ(json_text(value), "[\"bad\xEF\xBF\xBD name.pdf\"]");
}

// The readers behind the kinds that the page's tool commands use.
TEST(ArgumentReaders, UnsignedAndNumberKinds) {
    struct Case {
        std::string json;
        bool count_ok;
        bool number_ok;
    } cases[] = {
        {"80", true, true},      {"0", true, true},       {"80.0", false, true},        {"-1", false, true},
        {"1e2", false, true},    {"\"5\"", false, false}, {"true", false, false},       {"null", true, false},
        {"4294967296", true, true},
    };
    for (const auto& c : cases) {
        Json payload = Json::object({{"limit", Json::parse(c.json)}});
        std::optional<Json> args = payload;
        CommandArguments arguments{"pdf_page_previews", args};
        // `has_value` here tells whether reading succeeded, not whether a count was given. So null
        // passes as "no count", while `80.0` and `1e2` fail because they are written as
        // floating-point numbers, whole or not.
        EXPECT_EQ(read_optional_count(arguments, "limit").has_value(), c.count_ok) << c.json;
        EXPECT_EQ(read_number(arguments, "limit").has_value(), c.number_ok) << c.json;
    }
    std::optional<Json> absent = Json::object();
    // A missing key behaves like null: the outer result succeeds and the inner optional is empty.
    EXPECT_EQ(*read_optional_count({"x", absent}, "limit"), std::nullopt);
    // 4294967295 is the largest 32-bit unsigned value, so one more is refused here, although
    // `read_optional_count` accepts that same number.
    EXPECT_FALSE(u32_value(Json::parse("4294967296")));
    EXPECT_EQ(*u32_value(Json::parse("4294967295")), 4294967295u);
    EXPECT_EQ(*number_value(Json::parse("5")), 5.0);
}

TEST(ArgumentReaders, PageListsAndRotations) {
    // The empty inner list keeps its place, so the groups after it do not shift.
    EXPECT_EQ(*page_lists_value(Json::parse("[[1,2],[],[3]]")),
              (std::vector<std::vector<std::uint32_t>>{{1, 2}, {}, {3}}));
    // One bad page refuses the whole nested list; nothing is rounded or dropped.
    EXPECT_FALSE(page_lists_value(Json::parse("[[1,2.5]]")));
    EXPECT_FALSE(page_list_value(Json::parse("[1,-2]")));
    // JSON object keys are strings, so page numbers are parsed from text, while the angles are
    // signed integers.
    auto rotations = rotations_value(Json::parse(R"({"3": -90, "1": 180})"));
    ASSERT_TRUE(rotations);
    EXPECT_EQ(*rotations, (std::map<std::uint32_t, std::int32_t>{{1, 180}, {3, -90}}));
    // In turn: a key that is no number, a floating-point angle, an angle one above the 32-bit
    // signed maximum of 2147483647, and a negative page.
    for (const char* bad : {R"({"x": 90})", R"({"1": 90.0})", R"({"1": 2147483648})", R"({"-1": 90})"})
        EXPECT_FALSE(rotations_value(Json::parse(bad))) << bad;
    EXPECT_FALSE(text_map_value(Json::parse(R"({"a": 1})")));
    // An empty text is a value in its own right and its key stays in the map.
    EXPECT_EQ(*text_map_value(Json::parse(R"({"a": ""})")), (std::map<std::string, std::string>{{"a", ""}}));
}
