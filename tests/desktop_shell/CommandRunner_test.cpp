/*
 * Drives CommandRunner with handlers written as lambdas and with a fake main loop in place of the
 * window's own. The runner takes two functions: a handler that gets the request and a reply
 * callback, and a function that posts a job to the loop. A handler may answer at once, block, or
 * keep the reply for later, and the tests use all three to put the runner into a known state.
 * Answers are collected by draining the loop until the expected number has come, so no result is
 * checked before its drain has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "CommandRunner.h"
#include "DeepDocuments.h"
#include "FakeMainLoop.h"
#include "PageTree.h"
#include "Save.h"
#include "TestFolder.h"
#include "ThreadStack.h"

using namespace quorvel::desktop;
using namespace std::chrono_literals;

namespace {

using MainLoop = quorvel::desktop::test::FakeMainLoop;

TEST(CommandRunner, RunsSynchronousCommandsOneAtATimeOffTheCallingThread) {
    MainLoop loop;
    // The highest number of handlers inside the body at the same moment. It ends as 1 only if no
    // two of the six calls overlapped.
    std::atomic<int> running{0}, most{0};
    std::mutex threads_mutex;
    std::set<std::thread::id> threads;
    CommandRunner runner(
        [&](const CommandRequest&, CommandReply reply) {
            most = std::max(most.load(), ++running);
            {
                std::lock_guard lock(threads_mutex);
                threads.insert(std::this_thread::get_id());
            }
            // Keeps each handler inside the counted section for a while. Without the pause,
            // handlers on several threads could finish so fast that they never met, and the test
            // would pass by luck.
            std::this_thread::sleep_for(5ms);
            // Counted down before the reply, so a command that starts because of this answer is
            // not taken for an overlap.
            --running;
            reply(Json(true));
            return true;
        },
        [&](std::function<void()> job) { loop.post(std::move(job)); });
    int answered = 0;
    for (int i = 0; i < 6; ++i)
        runner.run({"merge_pdfs", Json::object()}, [&](std::expected<std::string, std::string> result) {
            // The callback gets the reply as JSON text, so Json(true) arrives as the four
            // characters true.
            EXPECT_EQ(result, "true");
            ++answered;
        });
    loop.drain_until([&] { return answered == 6; });
    EXPECT_EQ(answered, 6);
    EXPECT_EQ(most, 1);
    // Every handler inserted its thread before it replied, and all six replies are in, so the set
    // is complete and is read without the mutex.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(runner.pending(), 0u);
}

TEST(CommandRunner, CancellingIsAnsweredWhileALongCommandRuns) {
    MainLoop loop;
    std::promise<void> release;
    // A shared future can be waited on from any handler call, and once the promise is set each
    // later wait returns at once.
    auto released = release.get_future().share();
    CommandRunner runner(
        [&](const CommandRequest& request, CommandReply reply) {
            // Only the merge blocks. The cancel command is queued after it, so it can answer first
            // only if it does not wait for its turn behind the merge.
            if (request.name == "merge_pdfs") released.wait();
            reply(Json(request.name));
            return true;
        },
        [&](std::function<void()> job) { loop.post(std::move(job)); });
    std::vector<std::string> order;
    auto record = [&](std::expected<std::string, std::string> result) { order.push_back(*result); };
    runner.run({"merge_pdfs", Json::object()}, record);
    runner.run({"cancel_compression", Json::object()}, record);
    loop.drain_until([&] { return order.size() == 1; });
    // A JSON string keeps its quotes when written as text, hence the escaped quotes around the
    // name.
    EXPECT_EQ(order, std::vector<std::string>{"\"cancel_compression\""});
    // The blocked merge still counts as pending after the later command was answered.
    EXPECT_EQ(runner.pending(), 1u);
    release.set_value();
    loop.drain_until([&] { return order.size() == 2; });
    EXPECT_EQ(order.back(), "\"merge_pdfs\"");
}

// Closing starts no further command and gives the running one only the
// bounded wait: a scan or tool that runs on would otherwise keep a process
// without a window alive.
TEST(CommandRunner, ClosingStartsNoOtherCommandAndWaitsForTheRunningOneOnlyAWhile) {
    MainLoop loop;
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::mutex ran_mutex;
    std::vector<std::string> ran;
    // Lives outside the handler so that the test can answer the batch at a moment of its own
    // choosing, long after the handler has returned.
    CommandReply batch_reply;
    CommandRunner runner(
        [&](const CommandRequest& request, CommandReply reply) {
            if (request.name == "compress_pdfs") {
                batch_reply = reply;  // a batch still winding down
                return true;
            }
            {
                std::lock_guard lock(ran_mutex);
                ran.push_back(request.name);
            }
            if (request.name == "merge_pdfs") {
                started.set_value();
                released.wait();
            }
            reply(Json(nullptr));
            return true;
        },
        [&](std::function<void()> job) { loop.post(std::move(job)); });
    auto ignore = [](std::expected<std::string, std::string>) {};
    // The batch returns at once but stays unanswered, the merge then blocks, and split_pdf has to
    // wait behind it. This is the state in which closing begins.
    runner.run({"compress_pdfs", Json::object()}, ignore);
    runner.run({"merge_pdfs", Json::object()}, ignore);
    runner.run({"split_pdf", Json::object()}, ignore);
    // The merge must be inside its handler before closing begins. Stopped any earlier, it could
    // count as a command not yet started and would not run at all.
    ASSERT_EQ(started.get_future().wait_for(60s), std::future_status::ready);

    runner.stop_taking_commands();
    runner.run({"organize_pdf", Json::object()}, ignore);
    runner.run({"compress_pdfs", Json::object()}, ignore);  // no second batch while closing
    EXPECT_TRUE(runner.synchronous_running());
    // The flag tells whether the bounded wait is over: with false the running merge holds the
    // closing back, with true it no longer does.
    EXPECT_FALSE(closing_may_end(runner, false));
    EXPECT_TRUE(closing_may_end(runner, true));  // the merge runs on, abandoned

    release.set_value();
    loop.drain_until([&] { return !runner.synchronous_running(); });
    EXPECT_FALSE(closing_may_end(runner, false));  // the batch has not answered
    EXPECT_TRUE(closing_may_end(runner, true));
    batch_reply(Json::array());
    EXPECT_TRUE(closing_may_end(runner, false));
    // Leaves time for a command that was wrongly started to show up in the list.
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(ran_mutex);
    // Neither split_pdf, queued before closing, nor organize_pdf, sent after it, may appear.
    // compress_pdfs never does, because its branch returns before the name is recorded.
    EXPECT_EQ(ran, std::vector<std::string>{"merge_pdfs"});
}

TEST(CommandRunner, UnknownCommandsAreRejectedWithTheirName) {
    MainLoop loop;
    // Returning false without replying tells the runner that the name is not known, and the runner
    // makes the rejection itself.
    CommandRunner runner([](const CommandRequest&, CommandReply) { return false; },
                         [&](std::function<void()> job) { loop.post(std::move(job)); });
    std::optional<std::expected<std::string, std::string>> answer;
    runner.run({"compress_pdfs ", Json::object()}, [&](std::expected<std::string, std::string> result) { answer = result; });
    loop.drain_until([&] { return answer.has_value(); });
    ASSERT_TRUE(answer);
    // The requested name ends in a space, and the message must keep it: one space belongs to the
    // name and one separates it from "not found".
    EXPECT_EQ(*answer, std::unexpected(std::string("command compress_pdfs  not found")));
}

}  // namespace

// The commands' thread starts with a stack of its own, not the system's
// default: here a default far too small for a page tree at the depth limit.
TEST(CommandRunner, CommandsHaveRoomForTheDeepestWalkTheLimitsAllow) {
    TestFolder dir;
    write_text(dir / "tree.pdf", quorvel::test::deep_document(quorvel::test::DeepStructure::PageTree,
                                                              quorvel::MAX_PAGE_TREE_DEPTH));
    // 128u << 10 is 131072 bytes. It has to be in force before the runner is built, because a
    // thread's stack size is settled when the thread is created.
    const quorvel::test::DefaultThreadStack small(128u << 10);
    MainLoop loop;
    CommandRunner runner(
        [&](const CommandRequest&, CommandReply reply) {
            auto count = quorvel::page_count(dir / "tree.pdf", std::nullopt);
            // A failure is sent as a reply as well, so the drain ends and the final comparison
            // prints the error text.
            reply(count ? Json(*count) : Json(count.error()));
            return true;
        },
        [&](std::function<void()> job) { loop.post(std::move(job)); });
    std::optional<std::expected<std::string, std::string>> answer;
    runner.run({"pdf_page_count", Json::object()}, [&](std::expected<std::string, std::string> result) {
        answer = std::move(result);
    });
    loop.drain_until([&] { return answer.has_value(); });
    ASSERT_TRUE(answer.has_value());
    // However deep the tree is, it leads to a single page.
    EXPECT_EQ(*answer, "1");
}
