/*
 * Checks that page messages are parsed on a thread of the reader's own, in the order sent, and
 * that unreadable or excess ones are answered with an error. Messages go in through read; those
 * that parse reach the callback given to the reader, while parsing errors come back as jobs on the
 * fake main loop. The tests therefore drain that loop before they look at such answers.
 */
#include "PageMessageReader.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <set>
#include <thread>

#include "FakeMainLoop.h"

using namespace quorvel::desktop;
using quorvel::desktop::test::FakeMainLoop;
using Answer = std::expected<std::string, std::string>;

namespace {

// Builds a command message, padded with trailing spaces when a size is given. The spaces are valid
// JSON, so only the byte count changes.
std::string command(const std::string& name, std::size_t padded_to = 0) {
    std::string text = R"({"kind":"command","name":")" + name + R"(","args":{}})";
    if (text.size() < padded_to) text.resize(padded_to, ' ');
    return text;
}

TEST(PageMessageReader, ReadsOffTheWindowsThreadOneAtATimeInOrder) {
    FakeMainLoop loop;
    // Guards taken and threads, which the reader's thread fills while the test's thread polls
    // them.
    std::mutex mutex;
    std::vector<std::string> taken;
    std::set<std::thread::id> threads;
    PageMessageReader reader([&](std::function<void()> job) { loop.post(std::move(job)); },
                             [&](PageMessage message, PageTextReply) {
                                 std::lock_guard lock(mutex);
                                 taken.push_back(message.name);
                                 threads.insert(std::this_thread::get_id());
                             });
    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        sent.push_back("command_" + std::to_string(i));
        // A command that parses is handed on and its reply is left to the receiver. This receiver
        // drops the reply, so an answer here could only come from the reader itself.
        reader.read(command(sent.back()), [](Answer) { ADD_FAILURE() << "answered"; });
    }
    loop.drain_until([&] {
        std::lock_guard lock(mutex);
        return taken.size() == sent.size();
    });
    std::lock_guard lock(mutex);
    EXPECT_EQ(taken, sent);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A message too large is refused at once; one that does not read is answered
// through the main loop; and while the reader is busy, what waits is bounded.
TEST(PageMessageReader, AnswersWhatItCannotRead) {
    FakeMainLoop loop;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> taken{0};
    PageMessageReader reader([&](std::function<void()> job) { loop.post(std::move(job)); },
                             [&](PageMessage message, PageTextReply) {
                                 // Blocks the reader's thread inside the callback, so messages
                                 // sent after "hold" stay waiting until release is set.
                                 if (message.name == "hold") released.wait();
                                 ++taken;
                             });
    std::vector<std::optional<Answer>> answers(6);
    auto answer_into = [&](std::size_t slot) { return [&answers, slot](Answer answer) { answers[slot] = answer; }; };

    reader.read(std::string(PAGE_MESSAGE_LIMIT + 1, ' '), answer_into(0));
    // Filled before the loop has run, so the refusal came from within read.
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], std::unexpected(std::string("the page's message is larger than 32 MiB")));

    reader.read("[1, 2", answer_into(1));
    EXPECT_FALSE(answers[1]);  // not on the window's thread
    loop.drain_until([&] { return answers[1].has_value(); });
    EXPECT_EQ(answers[1], std::unexpected(std::string("the page's message is not a JSON object")));

    reader.read(command("hold"), answer_into(2));
    // Two of these total 2000 bytes less than the limit, which leaves room for the short "hold"
    // message. A third would bring the sum to about one and a half times the limit.
    const std::size_t large = PAGE_BYTES_WAITING_LIMIT / 2 - 1000;  // two of them fit
    reader.read(command("first", large), answer_into(3));
    reader.read(command("second", large), answer_into(4));
    reader.read(command("third", large), answer_into(5));
    EXPECT_FALSE(answers[3] || answers[4]);
    ASSERT_TRUE(answers[5]);
    EXPECT_EQ(*answers[5], std::unexpected(std::string(PAGE_MESSAGES_WAITING_TEXT)));
    release.set_value();
    // "hold", "first" and "second" are taken once released. "third" was refused and never arrives.
    loop.drain_until([&] { return taken == 3; });
    EXPECT_EQ(taken, 3);
    EXPECT_FALSE(answers[2] || answers[3] || answers[4]);
}

}  // namespace
