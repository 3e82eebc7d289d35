#include "CommandRunner.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "Memory.h"

namespace quorvel::desktop {

bool answered_at_once(const std::string& command) {
    // Cancelling must not wait behind a long tool; the other three only start
    // a task and answer from it later.
    return command == "cancel_compression" || command == "compress_pdfs" || command == "check_for_update" ||
           command == "download_update";
}

std::string command_not_found_text(const std::string& command) { return "command " + command + " not found"; }

namespace {

// Takes its own copies of what it needs, so that a command still running
// when the runner goes away touches nothing of it.
void handle(const CommandHandler& handler, const PostToMain& post, std::shared_ptr<std::atomic<std::size_t>> pending,
            const CommandRequest& request, PageTextReply reply) {
    auto answer = [post, pending, reply](std::expected<Json, Json> result) {
        std::expected<std::string, std::string> text;
        if (result) text = json_text(*result);
        else text = std::unexpected(rejection_text(result.error()));
        post([reply, text = std::move(text)] { reply(text); });
        --*pending;
    };
    if (!handler(request, answer)) answer(std::unexpected(Json(command_not_found_text(request.name))));
}

}  // namespace

CommandRunner::CommandRunner(CommandHandler handler, PostToMain post_to_main)
    : handler_(std::move(handler)),
      post_to_main_(std::move(post_to_main)),
      queue_(std::make_shared<Queue>()),
      pending_(std::make_shared<std::atomic<std::size_t>>(0)) {
    // The commands work on documents: a stack with room for their deepest walk.
    auto started = WorkThread::start([queue = queue_] {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
                if (queue->stopping) return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                queue->running = true;
            }
            job();
            job = nullptr;
            // What the command and its arguments took goes back to the system.
            give_free_memory_back();
            std::lock_guard lock(queue->mutex);
            queue->running = false;
        }
    });
    // Without its thread the window could run no command at all.
    if (!started) throw std::runtime_error(started.error());
    backend_ = std::move(*started);
}

CommandRunner::~CommandRunner() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
    backend_.detach();
}

std::size_t CommandRunner::pending() const { return pending_->load(); }

void CommandRunner::stop_taking_commands() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        *pending_ -= queue_->jobs.size();
        queue_->jobs.clear();
    }
    queue_->wake.notify_all();
}

bool CommandRunner::synchronous_running() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->running;
}

bool closing_may_end(const CommandRunner& runner, bool wait_is_over) {
    return runner.pending() == 0 || wait_is_over;
}

void CommandRunner::run(CommandRequest request, PageTextReply reply) {
    if (answered_at_once(request.name)) {
        if (request.name != "cancel_compression") {
            // Once the window is closing, no batch or download starts.
            std::lock_guard lock(queue_->mutex);
            if (queue_->stopping) return;
        }
        ++*pending_;
        handle(handler_, post_to_main_, pending_, request, std::move(reply));
        return;
    }
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopping) return;
        ++*pending_;
        queue_->jobs.push_back([handler = handler_, post = post_to_main_, pending = pending_,
                                request = std::move(request), reply = std::move(reply)] {
            handle(handler, post, pending, request, reply);
        });
    }
    queue_->wake.notify_one();
}

}  // namespace quorvel::desktop
