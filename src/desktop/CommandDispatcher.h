#pragma once
// The single entry through which the page reaches the back-end.
#include <span>
#include <string_view>

#include "CommandArguments.h"
#include "JobControl.h"
#include "Services.h"
#include "Shell.h"

namespace quorvel::desktop {

// What a command body gets: its arguments and the application's state.
struct CommandContext {
    CommandArguments args;
    Shell& shell;
    JobControl& jobs;
    const Services& services;
};

// Reads its arguments, runs, and answers the JSON reply or an error text.
using CommandBody = Result<Json> (*)(const CommandContext& context);

enum class CommandMode {
    Sync,   // runs inside the call
    Async,  // runs on a pool of the command's own and answers from there
};

struct Command {
    std::string_view name;
    CommandMode mode;
    CommandBody body;
    // Asynchronous commands: how a task that cannot run is rejected, before
    // the reason.
    std::string_view task_failed = {};
};

// Each asynchronous command's pool: the page runs one of each at a time; a
// second thread answers a second call (a refused batch, an overlapping check)
// while the first runs, and a burst of calls beyond what waits is refused.
inline constexpr std::size_t COMMAND_POOL_THREADS = 2;
inline constexpr std::size_t COMMAND_POOL_WAITING = 32;

// Every command the back-end answers, one entry each.
std::span<const Command> command_table();

// True when `request.name` is a command; the reply is then called exactly once,
// at once for synchronous commands or later, from another thread, for the
// asynchronous ones. False for any other name: the reply is not called and the
// shell answers with its own not-found text. `shell` and `jobs` must live as
// long as the application: asynchronous commands use them after the call.
bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl& jobs);
// The same with the system services replaced (tests, benchmarks).
bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl& jobs,
                      Services services);

}  // namespace quorvel::desktop
