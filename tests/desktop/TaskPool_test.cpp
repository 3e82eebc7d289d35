#include "TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DeepDocuments.h"
#include "FakeShell.h"
#include "PageTree.h"
#include "Save.h"
#include "TestFolder.h"
#include "ThreadStack.h"

using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
using namespace std::chrono_literals;

namespace {

// Tasks that hold their thread until released, noting who ran them.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0}, finished{0};

    std::function<void()> task() {
        return [this] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            opened.wait();
            --running;
            ++finished;  // the last touch: the test may end once it sees it
        };
    }
    bool wait_for(std::atomic<int>& counter, int count) {
        // A minute at most: the bound only limits how long a failure takes.
        for (int i = 0; i < 6000 && counter < count; ++i) std::this_thread::sleep_for(10ms);
        return counter >= count;
    }
};

TEST(TaskPool, RunsOnAtMostItsThreadsAndRefusesWhatCannotWait) {
    Gate gate;
    TaskPool pool(2, 3);
    int accepted = 0;
    std::vector<std::string> refusals;
    for (int i = 0; i < 200; ++i) {
        auto queued = pool.submit(gate.task());
        if (queued) {
            ++accepted;
        } else {
            refusals.push_back(queued.error());
        }
        // The first two hold the threads before the rest arrive.
        if (i == 1) {
            ASSERT_TRUE(gate.wait_for(gate.running, 2));
        }
    }
    EXPECT_EQ(accepted, 5);
    ASSERT_EQ(refusals.size(), 195u);
    EXPECT_EQ(refusals.front(), TASKS_WAITING_TEXT);
    gate.open.set_value();
    ASSERT_TRUE(gate.wait_for(gate.finished, 5));
    EXPECT_EQ(gate.most, 2);
    EXPECT_EQ(gate.threads.size(), 2u);
    // Once the queue has drained, new tasks are taken again.
    auto ran = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(pool.submit([ran] { ran->set_value(); }));
    EXPECT_EQ(ran->get_future().wait_for(60s), std::future_status::ready);
}

TEST(TaskPool, StartsTasksInTheirOrderAndSurvivesAFailingOne) {
    std::mutex mutex;
    std::vector<int> order;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        TaskPool pool(1, 100);
        ASSERT_TRUE(pool.submit([] { throw std::runtime_error("a task's own failure"); }));
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(pool.submit([&mutex, &order, done, i] {
                {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                if (i == 49) done->set_value();
            }));
        // Dropping the pool lets what it accepted run.
    }
    ASSERT_EQ(finished.wait_for(60s), std::future_status::ready);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
}

// A command that finds its pool full is rejected with its own task text and
// no body runs.
TEST(TaskPool, AsynchronousCommandsRefusedByAFullPool) {
    Gate gate;
    TaskPool pool(1, 0);
    ASSERT_TRUE(pool.submit(gate.task()));
    ASSERT_TRUE(gate.wait_for(gate.running, 1));
    FakeShell shell;
    JobControl jobs;
    Services services;
    services.tasks = &pool;
    struct Case {
        const char* command;
        const char* rejection;
    } cases[] = {
        {"compress_pdfs", "The compression task failed: too many tasks are waiting"},
        {"check_for_update", "Update task failed: too many tasks are waiting"},
        {"download_update", "Update download task failed: too many tasks are waiting"},
    };
    for (const auto& c : cases) {
        Json args = {{"paths", Json::array({"/nonexistent/a.pdf"})}, {"outputDir", "/nonexistent"}, {"quality", "high"},
                     {"preserveEncryption", false}, {"preserveStructure", false}};
        auto reply = send(shell, jobs, c.command, args, services);
        ASSERT_EQ(reply.wait_for(60s), std::future_status::ready) << c.command;
        EXPECT_EQ(error_of(reply.get()), c.rejection);
    }
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(*jobs.active.lock().value());
    gate.open.set_value();
    EXPECT_TRUE(gate.wait_for(gate.finished, 1));
}

}  // namespace

// Tasks run on threads with a stack of their own, not the system's default:
// here a default far too small for a page tree at the depth limit.
TEST(TaskPool, TasksHaveRoomForTheDeepestWalkTheLimitsAllow) {
    TestFolder dir;
    write_text(dir / "tree.pdf", quorvel::test::deep_document(quorvel::test::DeepStructure::PageTree,
                                                              quorvel::MAX_PAGE_TREE_DEPTH));
    const quorvel::test::DefaultThreadStack small(128u << 10);
    TaskPool pool(1, 1);
    std::promise<quorvel::Result<std::uint64_t>> counted;
    ASSERT_TRUE(pool.submit([&] { counted.set_value(quorvel::page_count(dir / "tree.pdf", std::nullopt)); }));
    auto count = counted.get_future().get();
    EXPECT_EQ(count, quorvel::Result<std::uint64_t>(1));
}
