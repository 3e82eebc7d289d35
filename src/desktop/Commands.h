#pragma once
// The bodies of the command table: each reads its arguments in the table's
// order and turns the operation's outcome into the reply.
#include "CommandDispatcher.h"

namespace quorvel::desktop {

Result<Json> startup_files_command(const CommandContext& context);
Result<Json> inspect_files_command(const CommandContext& context);
Result<Json> scan_pdf_folder_command(const CommandContext& context);
Result<Json> compress_pdfs_command(const CommandContext& context);
Result<Json> cancel_compression_command(const CommandContext& context);
Result<Json> open_result_command(const CommandContext& context);
Result<Json> export_diagnostics_command(const CommandContext& context);

}  // namespace quorvel::desktop
