/*
 * Gives tests a way to send commands through dispatch_command and read the replies as plain
 * values. send returns a future, call waits on it, and error_of reduces a reply to its error text.
 * Events that the commands emit, possibly from other threads, are collected by FakeShell under a
 * mutex, and a test waits for a number of them before it reads a copy. WorkingFolder serves tests
 * that use relative paths.
 */
#pragma once
// A shell that records what the back-end sends it, for driving the dispatcher
// without a window.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandDispatcher.h"

namespace quorvel::desktop::test {

struct Event {
    std::string name;
    Json payload;
};

class FakeShell : public Shell {
  public:
    void emit(const std::string& event, const Json& payload) override {
        // Thrown before the lock is taken, so a failing emit leaves no event behind.
        if (emit_fails) throw std::runtime_error("page gone");
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload});
        changed_.notify_all();
    }
    // Only notes the status, since really exiting would end the test process.
    void exit_application(int status) override { exit_status = status; }
    // The diagnostics test expects exactly this text in the exported file.
    std::string version() const override { return "1.0.0-rc.10"; }
    std::string identifier() const override { return "app.quorvel.test"; }
    std::filesystem::path local_data_dir() const override { return "/nonexistent"; }
    std::vector<std::string> arguments() const override {
        if (arguments_fail) throw std::runtime_error("arguments unavailable");
        return launch_arguments;
    }

    // Returns a copy made under the lock, so a test can go through it while more events arrive.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits until at least `count` events have arrived.
    bool wait_for_events(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting too, so events that came earlier count. The
        // result is false if the limit passes first.
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }

    std::vector<std::string> launch_arguments;
    bool arguments_fail = false;
    // Atomic because a test may switch it while another thread is emitting; the plain fields
    // around it have to be set before a command is sent.
    std::atomic<bool> emit_fails{false};
    // Stays -1 until an exit is requested.
    int exit_status = -1;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Changes the working folder for one test and restores it afterwards.
class WorkingFolder {
  public:
    // The working folder belongs to the whole process, so the old one is read before the change
    // and put back even when a test returns early.
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

using Reply = std::expected<Json, Json>;

// Dispatches a request; the future holds the reply, also of an asynchronous command.
inline std::future<Reply> send(FakeShell& shell, JobControl& jobs, const std::string& name,
                               std::optional<Json> args = Json::object(), Services services = {}) {
    // Shared with the callback, because an asynchronous command may reply after this function has
    // returned.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    bool handled = dispatch_command(CommandRequest{name, std::move(args)},
                                    [promise](Reply reply) { promise->set_value(std::move(reply)); }, shell, jobs,
                                    std::move(services));
    // An unknown command never calls the callback. Without this the promise would be destroyed
    // unfulfilled and get would throw instead of returning an error.
    if (!handled) promise->set_value(std::unexpected(Json("not handled")));
    return future;
}

// Blocks until the reply is there, also for an asynchronous command.
inline Reply call(FakeShell& shell, JobControl& jobs, const std::string& name, std::optional<Json> args = Json::object(),
                  Services services = {}) {
    return send(shell, jobs, name, std::move(args), std::move(services)).get();
}

// The reply's error text, or "" when it succeeded.
inline std::string error_of(const Reply& reply) { return reply ? "" : reply.error().get<std::string>(); }

}  // namespace quorvel::desktop::test
