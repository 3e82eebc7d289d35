#pragma once
// What the back-end's threads hand to the window's thread, kept in the order
// handed over: jobs (command replies, ending the application) and deliveries
// to the page (events, drag notices) as JSON texts. One main-loop call at a
// time drains it, a bounded share per call, and consecutive deliveries of one
// kind reach the page in one call: a flood of events neither piles up
// main-loop calls nor holds the window for long.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::desktop {

// The most one main-loop call takes out of the queue.
inline constexpr std::size_t MAIN_LOOP_ITEMS_PER_CALL = 1000;
inline constexpr std::size_t MAIN_LOOP_BYTES_PER_CALL = std::size_t{1} << 20;

class MainLoopQueue {
  public:
    // Runs a function once on the main loop; callable from any thread.
    using Schedule = std::function<void(std::function<void()>)>;
    // Hands the page JSON texts of one kind, in order; called on the main loop.
    using Deliver = std::function<void(const std::string& kind, const std::vector<std::string>& texts)>;

    MainLoopQueue(Schedule schedule, Deliver deliver);
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    // Both callable from any thread.
    void post(std::function<void()> job);
    void deliver(std::string kind, std::string json);

  private:
    struct Item {
        std::function<void()> job;  // empty for a delivery
        std::string kind;
        std::string json;
    };
    void add(Item item);
    void drain();

    Schedule schedule_;
    Deliver deliver_;
    std::mutex mutex_;
    std::deque<Item> items_;
    bool scheduled_ = false;
};

}  // namespace quorvel::desktop
