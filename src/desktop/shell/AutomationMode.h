#pragma once
// Automation mode, for driving the real program from tests through the
// WebDriver: on only when QUORVEL_AUTOMATION is "1". It lets the driver
// control the window and adds two commands that reach the shell from a
// back-end thread the way the back-end does:
//   automation_emit {event, payload} or {event, payloads}: emits the event
//     from a new thread, once or once per payload in turn;
//   automation_exit {status}: ends the application with that status;
//   automation_answer_dialog {answer}: the next open dialog is not shown and
//     answers this value (null, a path or a list of paths) instead;
//   automation_hold {ms}: a synchronous command that takes that long, as a
//     long tool or scan would; it emits "automation-hold" as it begins, so
//     that a test knows when it runs;
//   automation_stats {reset}: the process id, the longest time the window's
//     thread went without turning its main loop and the number of script
//     calls that delivered something to the page (since the last reset), for
//     measuring how the back-end's work loads the window.
#include <chrono>
#include <optional>

#include "Shell.h"

namespace quorvel::desktop {

inline constexpr const char* AUTOMATION_VARIABLE = "QUORVEL_AUTOMATION";

bool automation_mode_requested();
// True when the request was one of the automation commands (then answered).
bool run_automation_command(const CommandRequest& request, CommandReply reply, Shell& shell);
// The answer queued for the next open dialog, taken out of the queue.
std::optional<Json> take_dialog_answer();

// How often the window's thread notes that its main loop turned.
inline constexpr std::chrono::milliseconds MAIN_LOOP_BEAT{10};
// Called from the main loop every MAIN_LOOP_BEAT.
void note_main_loop_beat();
// Called for each script call that hands the page events or notices.
void note_page_script_call();

}  // namespace quorvel::desktop
