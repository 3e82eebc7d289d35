// Stand-in for the back-end's dispatcher until it lands: answers only
// "startup_files", with the program's arguments as they stand.
#include "CommandDispatcher.h"
#include "JobControl.h"

namespace quorvel::desktop {

bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl&) {
    if (request.name != "startup_files") return false;
    Json paths = Json::array();
    for (const auto& argument : shell.arguments()) paths.push_back(argument);
    reply(paths);
    return true;
}

}  // namespace quorvel::desktop
