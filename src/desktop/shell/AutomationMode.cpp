/*
 * Carries out the automation commands, queues answers for open dialogs and measures how late the
 * main loop runs. A queued answer waits until take_dialog_answer removes it, oldest first. Beats
 * and script calls update counters that automation_stats reads and may clear. The queue is guarded
 * by a mutex and the counters are atomic, because several threads may reach them.
 */
#include "AutomationMode.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

namespace quorvel::desktop {

namespace {

std::mutex dialog_answers_lock;
std::deque<Json> dialog_answers;

bool is_dialog_answer(const Json& answer) {
    // Checks only the shape, not that a path exists. An empty list passes.
    if (answer.is_null() || answer.is_string()) return true;
    if (!answer.is_array()) return false;
    for (const auto& path : answer)
        if (!path.is_string()) return false;
    return true;
}

using Clock = std::chrono::steady_clock;
// Both values are in clock ticks; a last_beat of 0 means that no beat has been noted yet.
std::atomic<Clock::rep> last_beat{0};
std::atomic<Clock::rep> longest_gap{0};
std::atomic<std::uint64_t> page_script_calls{0};

// Milliseconds the main loop was late beyond its beat.
double longest_stall_ms(bool reset) {
    // The exchange reads and clears in one step, so a gap recorded meanwhile is not lost. The
    // expected beat is then taken off: a gap of 35 ms counts as 25 ms late, and one of 8 ms as 0.
    auto gap = reset ? longest_gap.exchange(0) : longest_gap.load();
    auto late = std::chrono::duration<double, std::milli>(Clock::duration(gap)) - MAIN_LOOP_BEAT;
    return std::max(0.0, late.count());
}

}  // namespace

void note_main_loop_beat() {
    const auto now = Clock::now().time_since_epoch().count();
    const auto previous = last_beat.exchange(now);
    // The first beat has nothing to be measured against; without this, the clock's whole running
    // time would count as a gap.
    if (previous == 0) return;
    auto gap = now - previous;
    auto longest = longest_gap.load();
    // A failed exchange reloads longest, so the loop ends once this gap is stored or a longer one
    // is already there.
    while (gap > longest && !longest_gap.compare_exchange_weak(longest, gap)) {
    }
}

void note_page_script_call() { ++page_script_calls; }

std::optional<Json> take_dialog_answer() {
    std::lock_guard lock(dialog_answers_lock);
    // No value means that nothing is queued; a queued null is an answer in its own right.
    if (dialog_answers.empty()) return std::nullopt;
    Json answer = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    return answer;
}

bool automation_mode_requested() {
    const char* value = std::getenv(AUTOMATION_VARIABLE);
    return value && std::string_view(value) == "1";
}

bool run_automation_command(const CommandRequest& request, CommandReply reply, Shell& shell) {
    const Json args = request.args.value_or(Json::object());
    if (request.name == "automation_emit") {
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
            reply(std::unexpected(Json("automation_emit needs an event name")));
            return true;
        }
        // The thread is detached, so it holds its own copies of args and reply, but shell is a
        // reference and must outlive it.
        std::thread([&shell, args, reply] {
            const auto event = args["event"].get<std::string>();
            // A "payloads" array wins over "payload", and an empty one emits nothing but is still
            // answered. Without either key, the event is emitted once with null.
            if (args.contains("payloads") && args["payloads"].is_array())
                for (const auto& payload : args["payloads"]) shell.emit(event, payload);
            else
                shell.emit(event, args.value("payload", Json()));
            reply(Json(nullptr));
        }).detach();
        return true;
    }
    if (request.name == "automation_answer_dialog") {
        if (!args.is_object() || !args.contains("answer") || !is_dialog_answer(args["answer"])) {
            reply(std::unexpected(Json("automation_answer_dialog needs null, a path or a list of paths")));
            return true;
        }
        {
            std::lock_guard lock(dialog_answers_lock);
            dialog_answers.push_back(args["answer"]);
        }
        reply(Json(nullptr));
        return true;
    }
    if (request.name == "automation_hold") {
        if (!args.is_object() || !args.contains("ms") || !args["ms"].is_number_unsigned()) {
            reply(std::unexpected(Json("automation_hold needs a count of milliseconds")));
            return true;
        }
        shell.emit("automation-hold", Json(nullptr));
        // Sleeps on the calling thread, so that thread does nothing else until the time is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(args["ms"].get<std::uint64_t>()));
        reply(Json(nullptr));
        return true;
    }
    if (request.name == "automation_stats") {
        // Only a literal true resets; 1 or "true" just reads the figures.
        const bool reset = args.is_object() && args.contains("reset") && args["reset"] == true;
        reply(Json{{"pid", static_cast<long>(getpid())},
                   {"longestStallMs", longest_stall_ms(reset)},
                   {"pageScriptCalls", reset ? page_script_calls.exchange(0) : page_script_calls.load()}});
        return true;
    }
    if (request.name == "automation_exit") {
        if (!args.is_object() || !args.contains("status") || !args["status"].is_number_integer()) {
            reply(std::unexpected(Json("automation_exit needs an integer status")));
            return true;
        }
        // The reply is given before the exit is requested, so that the driver's call gets its
        // answer first.
        reply(Json(nullptr));
        shell.exit_application(args["status"].get<int>());
        return true;
    }
    return false;
}

}  // namespace quorvel::desktop
