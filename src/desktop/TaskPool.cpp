#include "TaskPool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "WorkThread.h"

namespace quorvel::desktop {

struct TaskPool::State {
    const std::size_t most_threads;
    const std::size_t most_waiting;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t free = 0;  // threads not running a task, those still starting included
    bool closing = false;
};

// Each thread holds the state, so that a pool dropped while its tasks run
// leaves them nothing dangling.
void TaskPool::serve(const std::shared_ptr<TaskPool::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->closing || !state->queue.empty(); });
        if (state->queue.empty()) {
            --state->free;
            --state->threads;
            return;
        }
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        --state->free;
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        ++state->free;
    }
}

TaskPool::TaskPool(std::size_t threads, std::size_t waiting)
    : state_(std::make_shared<State>(threads > 0 ? threads : 1, waiting)) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
}

Result<void> TaskPool::submit(std::function<void()> task) {
    std::unique_lock lock(state_->mutex);
    // Tasks that a free thread, or one yet to start, is about to take are not
    // waiting for one.
    const std::size_t takers = state_->free + (state_->most_threads - state_->threads);
    if (state_->queue.size() >= state_->most_waiting + takers) return fail(TASKS_WAITING_TEXT);
    state_->queue.push_back(std::move(task));
    if (state_->free < state_->queue.size() && state_->threads < state_->most_threads) {
        // Tasks work on documents: a stack with room for their deepest walk.
        if (auto started = WorkThread::start([state = state_] { serve(state); })) {
            started->detach();
            ++state_->threads;
            ++state_->free;
        } else if (state_->threads == 0) {
            state_->queue.pop_back();
            return fail(started.error());
        }
    }
    lock.unlock();
    state_->wake.notify_one();
    return {};
}

}  // namespace quorvel::desktop
