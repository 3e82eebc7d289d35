/*
 * Work handed over from several threads ends up on the main loop in its original order. Jobs and
 * deliveries enter one queue through add(), which books a drain only when none is pending. drain()
 * takes a bounded share under the lock, runs it with the lock released, and books the next call
 * itself if items remain.
 */
#include "MainLoopQueue.h"

#include <utility>

namespace quorvel::desktop {

MainLoopQueue::MainLoopQueue(Schedule schedule, Deliver deliver)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)) {}

void MainLoopQueue::post(std::function<void()> job) { add(Item{std::move(job), {}, {}}); }

void MainLoopQueue::deliver(std::string kind, std::string json) { add(Item{{}, std::move(kind), std::move(json)}); }

void MainLoopQueue::add(Item item) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (scheduled_) return;
        scheduled_ = true;
    }
    // Booked after the lock is released, so a schedule_ that ran the function at once would not
    // block on mutex_. The function captures this, so the queue must outlive it.
    schedule_([this] { drain(); });
}

void MainLoopQueue::drain() {
    std::vector<Item> taken;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        std::size_t bytes = 0;
        // Bytes are tested before an item is taken, so a single text above the bound still goes
        // through. Jobs add no bytes.
        while (!items_.empty() && taken.size() < MAIN_LOOP_ITEMS_PER_CALL && bytes < MAIN_LOOP_BYTES_PER_CALL) {
            bytes += items_.front().json.size();
            taken.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        more = !items_.empty();
        // Cleared under the lock that saw the queue empty; otherwise an add() in between would
        // book no drain and leave its item stranded.
        if (!more) scheduled_ = false;
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        Item& item = taken[i];
        // One failing job or delivery must not stop the ones behind it.
        if (item.job) {
            try {
                item.job();
            } catch (...) {
            }
            continue;
        }
        texts.push_back(std::move(item.json));
        // A run ends at a job, another kind or the end of the share: a, a, job, b gives one call
        // with two texts, the job, then one call with one.
        const bool last_of_run = i + 1 == taken.size() || taken[i + 1].job || taken[i + 1].kind != item.kind;
        if (last_of_run) {
            try {
                deliver_(item.kind, texts);
            } catch (...) {
            }
            texts.clear();
        }
    }
    // Whatever came meanwhile waits for the next call, behind other events of
    // the main loop.
    if (more) schedule_([this] { drain(); });
}

}  // namespace quorvel::desktop
