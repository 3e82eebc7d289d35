#pragma once
// Threads started with a stack of a stated size. A thread started the usual
// way gets the system's default, which follows the stack limit of whatever
// started the program and may be far smaller; work on documents needs room
// for the deepest walk that the documents' limits allow.
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "Result.h"

namespace quorvel {

// The deepest walk that the documents' limits allow (a page tree at its depth
// limit, objects nested as deep as the object model reads them, a chain of
// stream lengths too short to be sought) takes under 1 MiB of stack; this is
// what a program's main thread commonly gets.
inline constexpr std::size_t DOCUMENT_THREAD_STACK = std::size_t{8} << 20;

class WorkThread {
  public:
    WorkThread() = default;
    // Starts `body` on a thread whose stack holds `stack_bytes`. `body` must
    // not throw. Fails with the system's reason alone: callers say what the
    // thread was for.
    static Result<WorkThread> start(std::function<void()> body, std::size_t stack_bytes = DOCUMENT_THREAD_STACK);
    WorkThread(WorkThread&& other) noexcept;
    WorkThread& operator=(WorkThread&& other) noexcept;
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;
    // A thread neither joined nor detached is left to run on its own.
    ~WorkThread();

    bool joinable() const { return started_; }
    void join();
    void detach();

  private:
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace quorvel
