/*
 * Checks that a queue filled from several threads reaches the main loop as a few bounded calls
 * with nothing lost or reordered. The recorder stands between the queue and a fake loop: one
 * callback counts and forwards scheduled jobs, the other keeps the batches delivered. Nothing runs
 * until a test drains the loop, so whatever is sent before that has piled up, and batch sizes can
 * be compared with the limits.
 */
#include "MainLoopQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FakeMainLoop.h"

using namespace quorvel::desktop;
using quorvel::desktop::test::FakeMainLoop;

namespace {

struct Recorder {
    FakeMainLoop loop;
    int scheduled = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    std::vector<std::string> log;  // every delivered text and every job, in the order they ran
    // Declared last because both callbacks reach the members above through this. Members are
    // destroyed in reverse order, so the queue goes before the loop and the logs it writes to.
    MainLoopQueue queue{[this](std::function<void()> job) {
                            ++scheduled;
                            loop.post(std::move(job));
                        },
                        [this](const std::string& kind, const std::vector<std::string>& texts) {
                            calls.emplace_back(kind, texts);
                            log.insert(log.end(), texts.begin(), texts.end());
                        }};
    void drain() { loop.drain_until([&] { return loop.waiting() == 0; }); }
};

// A flood from several threads costs the main loop one call at a time, each
// of bounded size, and arrives complete and in the order each thread sent it.
TEST(MainLoopQueue, DeliversAFloodInBoundedBatchesKeepingEachSendersOrder) {
    Recorder recorder;
    constexpr int THREADS = 4, EACH = 5000;
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t)
        senders.emplace_back([&recorder, t] {
            for (int i = 0; i < EACH; ++i) {
                const std::string name = std::to_string(t) + ":" + std::to_string(i);
                // Jobs are mixed in at 0, 700, up to 4900, which makes 8 for each sender. Each is
                // posted just before the text of the same number, so the log shows whether jobs
                // and texts keep their order among themselves.
                if (i % 700 == 0) recorder.queue.post([&recorder, name] { recorder.log.push_back("job " + name); });
                recorder.queue.deliver("event", name);
            }
        });
    for (auto& sender : senders) sender.join();
    // The loop has not run yet, so 20000 texts and 32 jobs together have left a single wake-up
    // waiting.
    EXPECT_EQ(recorder.loop.waiting(), 1u);
    recorder.drain();

    std::size_t texts = 0;
    for (const auto& [kind, batch] : recorder.calls) {
        EXPECT_LE(batch.size(), MAIN_LOOP_ITEMS_PER_CALL);
        texts += batch.size();
    }
    EXPECT_EQ(texts, std::size_t{THREADS * EACH});
    // 20000 texts must arrive in fewer than 200 calls, so an average call carries more than 100.
    EXPECT_LT(recorder.calls.size(), std::size_t{THREADS * EACH / 100});
    EXPECT_LE(recorder.scheduled, THREADS * EACH / static_cast<int>(MAIN_LOOP_ITEMS_PER_CALL) + 1);
    // Each sender's jobs and texts in its own order.
    std::map<std::string, std::vector<std::string>> by_sender;
    for (const auto& entry : recorder.log) {
        const bool job = entry.starts_with("job ");
        // "job 2:700" loses its prefix and becomes "2:700", which the next line files under sender
        // "2".
        const std::string name = job ? entry.substr(4) : entry;
        by_sender[name.substr(0, name.find(':'))].push_back(entry);
    }
    ASSERT_EQ(by_sender.size(), std::size_t{THREADS});
    for (const auto& [sender, entries] : by_sender) {
        std::vector<std::string> expected;
        for (int i = 0; i < EACH; ++i) {
            const std::string name = sender + ":" + std::to_string(i);
            if (i % 700 == 0) expected.push_back("job " + name);
            expected.push_back(name);
        }
        EXPECT_EQ(entries, expected) << sender;
    }
}

TEST(MainLoopQueue, BatchesOnlyNeighboursOfOneKindAndBoundsTheBytesPerCall) {
    Recorder recorder;
    recorder.queue.deliver("event", "1");
    recorder.queue.deliver("event", "2");
    recorder.queue.deliver("drag", "3");
    recorder.queue.post([&] { recorder.log.push_back("job"); });
    recorder.queue.deliver("event", "4");
    // Three of these fill about one call by bytes, so the twelve sent below need several calls
    // although they are neighbours of one kind.
    const std::string large(MAIN_LOOP_BYTES_PER_CALL / 3, 'x');
    for (int i = 0; i < 12; ++i) recorder.queue.deliver("event", large);
    recorder.drain();

    ASSERT_GE(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0], (std::pair<std::string, std::vector<std::string>>{"event", {"1", "2"}}));
    EXPECT_EQ(recorder.calls[1], (std::pair<std::string, std::vector<std::string>>{"drag", {"3"}}));
    EXPECT_EQ(std::vector<std::string>(recorder.log.begin(), recorder.log.begin() + 5),
              (std::vector<std::string>{"1", "2", "3", "job", "4"}));
    std::size_t texts = 0;
    // Calls 0 and 1 took "1", "2" and "3". The rest hold "4" and the twelve large texts, 13 in
    // all.
    for (std::size_t i = 2; i < recorder.calls.size(); ++i) {
        std::size_t bytes = 0;
        for (const auto& text : recorder.calls[i].second) bytes += text.size();
        // A call may pass the byte limit by at most one large text.
        EXPECT_LE(bytes, MAIN_LOOP_BYTES_PER_CALL + large.size());
        texts += recorder.calls[i].second.size();
    }
    EXPECT_EQ(texts, 13u);
}

}  // namespace
