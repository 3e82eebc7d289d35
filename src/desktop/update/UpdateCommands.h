#pragma once
// The update service's commands. They always use the download site fixed at
// build time.
#include "CommandDispatcher.h"

namespace quorvel::desktop {

// How a check or download whose task did not complete is rejected, followed
// by the reason.
inline constexpr std::string_view UPDATE_TASK_FAILED = "Update task failed: ";
inline constexpr std::string_view UPDATE_DOWNLOAD_TASK_FAILED = "Update download task failed: ";

Result<Json> check_for_update_command(const CommandContext& context);
Result<Json> download_update_command(const CommandContext& context);
Result<Json> install_update_command(const CommandContext& context);
Result<Json> open_update_download_command(const CommandContext& context);

}  // namespace quorvel::desktop
