/*
 * Lets workers run side by side or one by itself, by counting sharers and lone waiters under one
 * mutex. share() admits a worker, run_alone() turns its share into sole use, and the share's
 * destructor undoes whichever of the two it holds.
 */
#include "MemoryTurns.h"

#include <chrono>
#include <utility>

namespace quorvel::desktop {

MemoryTurns::Share::Share(Share&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), alone_(std::exchange(other.alone_, false)) {}

MemoryTurns::Share::~Share() {
    if (turns_) turns_->leave(*this);
}

void MemoryTurns::wait(std::unique_lock<std::mutex>& lock) {
    // Nobody signals a cancel here: it is looked at a few times a second.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
}

MemoryTurns::Share MemoryTurns::share(const std::atomic<bool>& cancel) {
    std::unique_lock lock(lock_);
    while ((alone_ || waiting_alone_ > 0) && !cancel.load()) wait(lock);
    ++sharing_;
    return Share(this);
}

bool MemoryTurns::run_alone(Share& share, const std::atomic<bool>& cancel) {
    std::unique_lock lock(lock_);
    if (share.alone_) return true;
    // The caller's own share is given up before the wait; otherwise two files asking at once would
    // each keep sharing_ above zero and block each other.
    --sharing_;
    ++waiting_alone_;
    changed_.notify_all();
    while ((alone_ || sharing_ > 0) && !cancel.load()) wait(lock);
    --waiting_alone_;
    if (cancel.load()) {
        // Counted as a sharer again, so that the decrement in leave() still matches.
        ++sharing_;
        changed_.notify_all();
        return false;
    }
    alone_ = share.alone_ = true;
    return true;
}

void MemoryTurns::leave(Share& share) {
    {
        std::lock_guard lock(lock_);
        if (share.alone_) alone_ = false;
        else --sharing_;
    }
    changed_.notify_all();
}

}  // namespace quorvel::desktop
