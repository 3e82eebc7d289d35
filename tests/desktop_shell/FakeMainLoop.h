#pragma once
// Stands in for the window's main loop: runs what was posted to it on the
// test's thread, when the test drains it.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::desktop::test {

struct FakeMainLoop {
    std::mutex mutex;
    std::vector<std::function<void()>> jobs;

    void post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex);
        return jobs.size();
    }
    // Runs the jobs posted so far, and those they post, until `done`. A
    // minute at most: the bound only limits how long a failure takes, and a
    // loaded machine may take seconds over what a test waits for.
    void drain_until(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::function<void()>> now;
            {
                std::lock_guard lock(mutex);
                now.swap(jobs);
            }
            for (auto& job : now) job();
            std::this_thread::sleep_for(1ms);
        }
    }
};

}  // namespace quorvel::desktop::test
