#pragma once
// The files of a batch share the machine's memory under one ceiling. A file
// refused only because the others held that memory at the moment does not
// fail for it: it waits until they have ended what they were doing, and runs
// again alone, while the other workers hold back their next files.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quorvel::desktop {

class MemoryTurns {
  public:
    // A worker's part in the batch while one file's work runs.
    class Share {
      public:
        Share(Share&& other) noexcept;
        Share& operator=(Share&&) = delete;
        ~Share();

      private:
        friend class MemoryTurns;
        explicit Share(MemoryTurns* turns) : turns_(turns) {}
        MemoryTurns* turns_;
        bool alone_ = false;
    };

    // Waits while a file runs alone or waits to; the wait ends early once
    // `cancel` is set (the share is then held all the same).
    Share share(const std::atomic<bool>& cancel);
    // Gives up `share` for the whole batch: waits until no other file's work
    // runs, then holds the batch alone until `share` ends. False when
    // `cancel` was set meanwhile.
    bool run_alone(Share& share, const std::atomic<bool>& cancel);

  private:
    void wait(std::unique_lock<std::mutex>& lock);
    void leave(Share& share);

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t sharing_ = 0;  // files running beside one another
    std::size_t waiting_alone_ = 0;
    bool alone_ = false;
};

}  // namespace quorvel::desktop
