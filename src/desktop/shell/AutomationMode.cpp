#include "AutomationMode.h"

#include <cstdlib>
#include <string_view>
#include <thread>

namespace quorvel::desktop {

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
        std::thread([&shell, args, reply] {
            shell.emit(args["event"].get<std::string>(), args.value("payload", Json()));
            reply(Json(nullptr));
        }).detach();
        return true;
    }
    if (request.name == "automation_exit") {
        if (!args.is_object() || !args.contains("status") || !args["status"].is_number_integer()) {
            reply(std::unexpected(Json("automation_exit needs an integer status")));
            return true;
        }
        reply(Json(nullptr));
        shell.exit_application(args["status"].get<int>());
        return true;
    }
    return false;
}

}  // namespace quorvel::desktop
