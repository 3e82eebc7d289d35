#pragma once
// Runs the page's commands off the window's event loop: the synchronous ones
// one at a time on a single back-end thread, so that a long merge leaves the
// window responsive and no two of them overlap; the quick ones (cancelling,
// and those that only start a task) at once on the calling thread. Every
// reply reaches the page through the main loop, as the text written out by
// the thread that answered.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "PageBridge.h"
#include "Shell.h"
#include "WorkThread.h"

namespace quorvel::desktop {

// True when the request names a command; it is then answered exactly once,
// from any thread.
using CommandHandler = std::function<bool(const CommandRequest&, CommandReply)>;
// Queues a function for the main loop; callable from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

bool answered_at_once(const std::string& command);
std::string command_not_found_text(const std::string& command);

class CommandRunner;
// Whether closing may end the process: nothing is pending, or the bounded wait
// is over. A command that outlasts the wait (a scan of a huge folder, a tool
// on a huge file) is abandoned: a closed window never leaves the process
// running unseen.
bool closing_may_end(const CommandRunner& runner, bool wait_is_over);

class CommandRunner {
  public:
    CommandRunner(CommandHandler handler, PostToMain post_to_main);
    // Lets a command still running finish on its own: the process ends
    // without waiting for it.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // `reply` is called once, on the main loop.
    void run(CommandRequest request, PageTextReply reply);
    // Commands accepted whose reply has not been produced yet.
    std::size_t pending() const;
    // For closing: the commands still queued are dropped unanswered and no
    // new one is queued; the one running goes on until the process ends.
    void stop_taking_commands();
    // True while a synchronous command runs on the back-end thread.
    bool synchronous_running() const;

  private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool running = false;
    };
    CommandHandler handler_;
    PostToMain post_to_main_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<std::atomic<std::size_t>> pending_;
    WorkThread backend_;
};

}  // namespace quorvel::desktop
