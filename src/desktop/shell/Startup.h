#pragma once
// The desktop program from its process entry to the running window and back
// to the end of the process.
#include "AppContext.h"
#include "ShellBuilder.h"

namespace quorvel::desktop {

inline constexpr std::size_t STARTUP_THREAD_STACK = 8 * 1024 * 1024;

// Runs `desktop_main`: 0 when it returns, 101 when start-up fails.
int program_entry(int argc, char** argv);
void desktop_main();
void run();
AppContext context_thread_body(EmbeddedUiFiles files);
Result<void> setup_main_window(ShellApp& app);

}  // namespace quorvel::desktop
