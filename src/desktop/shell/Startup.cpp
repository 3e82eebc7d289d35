#include "Startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "JobControl.h"
#include "TemporaryFiles.h"
#include "WorkThread.h"

namespace quorvel::desktop {

namespace {

std::vector<std::string> launch_arguments;

[[noreturn]] void stop_program(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(STARTUP_FAILURE_STATUS);
}

// The built-in context is built on its own thread with a generous stack,
// not on the main thread.
AppContext build_context_on_startup_thread(EmbeddedUiFiles files) {
    std::optional<AppContext> context;
    auto thread = WorkThread::start(
        [&] {
            pthread_setname_np(pthread_self(), "app-context");
            context = context_thread_body(std::move(files));
        },
        STARTUP_THREAD_STACK);
    if (!thread) stop_program("unable to create thread with 8MiB stack: " + thread.error());
    thread->join();
    return std::move(*context);
}

}  // namespace

int program_entry(int argc, char** argv) {
    launch_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    desktop_main();
    return 0;
}

void desktop_main() { run(); }

void run() {
    ShellBuilder builder;
    builder.state.manage<JobControl>();
    builder.file_dialogs = true;
    builder.setup = setup_main_window;
    builder.command_handler = [](const CommandRequest& request, CommandReply reply, ShellApp& app) {
        return dispatch_command(request, std::move(reply), shell_of(app), *state_of(app).find<JobControl>());
    };
    auto files = embedded_ui_files();
    auto context = build_context_on_startup_thread(std::move(files));
    auto status = run_application(std::move(builder), std::move(context), launch_arguments);
    if (!status) stop_program("error while running Quorvel: " + status.error());
    // Like closing the window, this ends the process at once: workers of a
    // cancelled batch that are still winding down are not waited for again.
    // Work abandoned so leaves none of its temporary files behind.
    remove_marked_temporaries();
    std::fflush(nullptr);
    std::_Exit(*status);
}

AppContext context_thread_body(EmbeddedUiFiles files) {
    auto context = create_app_context(std::move(files));
    if (!context) {
        std::fprintf(stderr, "building the built-in application context failed during its creation: %s\n",
                     context.error().c_str());
        std::fflush(nullptr);
        std::_Exit(STARTUP_FAILURE_STATUS);
    }
    return std::move(*context);
}

Result<void> setup_main_window(ShellApp& app) {
    auto* window = find_window(app, "main");
    if (!window) return {};
    if (auto centred = center_window(*window); !centred) return centred;
    return set_zoom(*window, 1.0);
}

}  // namespace quorvel::desktop
