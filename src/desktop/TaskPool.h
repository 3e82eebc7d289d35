#pragma once
// A bounded pool of threads for work handed off by the commands: at most
// `threads` threads, started as tasks arrive and kept for the next ones, and
// at most `waiting` tasks queued for a free thread. Tasks start in the order
// they were submitted. A flood of tasks is refused instead of growing the
// process without bound.
#include <cstddef>
#include <functional>
#include <memory>

#include "Result.h"

namespace quorvel::desktop {

inline constexpr const char* TASKS_WAITING_TEXT = "too many tasks are waiting";

class TaskPool {
  public:
    TaskPool(std::size_t threads, std::size_t waiting);
    // Accepted tasks still run; the threads end once the queue is empty.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the task, or says why it cannot: TASKS_WAITING_TEXT when the
    // queue is full, or that no thread could be started. A task's exception
    // is its own business: it ends that task only.
    Result<void> submit(std::function<void()> task);

  private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace quorvel::desktop
