#pragma once
// The window shell as the program sees it: a builder that collects the
// managed state, the dialog service, the set-up hook and the command handler,
// and the run that opens the configured windows and runs the event loop. The
// desktop toolkit stays behind these declarations.
#include <functional>
#include <string>
#include <vector>

#include "AppContext.h"
#include "Result.h"
#include "Shell.h"
#include "StateRegistry.h"

namespace quorvel::desktop {

// Exit status of a program that stopped on a start-up failure.
inline constexpr int STARTUP_FAILURE_STATUS = 101;

// The running application, as handed to the set-up hook and the commands.
struct ShellApp;
// A window together with the web view that bears the same label.
struct ShellWindow;

using SetupHook = std::function<Result<void>(ShellApp&)>;
// True when the request names a command; it is then answered exactly once.
using AppCommandHandler = std::function<bool(const CommandRequest&, CommandReply, ShellApp&)>;

struct ShellBuilder {
    StateRegistry state;
    bool file_dialogs = false;  // the native open dialogs are offered to the page
    SetupHook setup = [](ShellApp&) -> Result<void> { return {}; };
    AppCommandHandler command_handler = [](const CommandRequest&, CommandReply, ShellApp&) { return false; };
};

// Builds the application, creates the configured windows, runs the set-up
// hook once and then the event loop on the calling thread; answers the exit
// status once the application ends, or the reason it could not run. A failed
// set-up hook stops the program itself ("Failed to setup app: ...", 101).
Result<int> run_application(ShellBuilder builder, AppContext context, std::vector<std::string> arguments);

Shell& shell_of(ShellApp& app);
const StateRegistry& state_of(ShellApp& app);
ShellWindow* find_window(ShellApp& app, const std::string& label);
Result<void> center_window(ShellWindow& window);
Result<void> set_zoom(ShellWindow& window, double factor);

}  // namespace quorvel::desktop
