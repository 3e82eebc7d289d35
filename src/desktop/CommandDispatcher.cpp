/*
 * Looks a command up by name in a fixed table, runs its body and sends the outcome through the
 * reply callback. Sync commands run on the caller's thread, so their reply is made before
 * dispatch_command returns; Async ones are submitted to a task pool. Both kinds go through
 * run_and_reply, which turns a result, an error or an exception into one answer. Queued work keeps
 * its own copies of the request, reply and services but refers to the shell and the job control,
 * which must outlive it.
 */
#include "CommandDispatcher.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>

#include "BatchJob.h"
#include "Commands.h"
#include "ToolCommands.h"
#include "UpdateCommands.h"

namespace quorvel::desktop {

namespace {

// Names must be unique, as the lookup takes the first match. The fourth value is the prefix of the
// answer given when a pool refuses the task, so Async entries carry one. cancel_compression is
// Sync and thus needs no pool thread while a batch occupies one.
constexpr std::array COMMANDS = {
    Command{"startup_files", CommandMode::Sync, startup_files_command},
    Command{"inspect_files", CommandMode::Sync, inspect_files_command},
    Command{"scan_pdf_folder", CommandMode::Sync, scan_pdf_folder_command},
    Command{"compress_pdfs", CommandMode::Async, compress_pdfs_command, BATCH_TASK_FAILED},
    Command{"cancel_compression", CommandMode::Sync, cancel_compression_command},
    Command{"open_result", CommandMode::Sync, open_result_command},
    Command{"pdf_page_count", CommandMode::Sync, pdf_page_count_command},
    Command{"pdf_page_previews", CommandMode::Sync, pdf_page_previews_command},
    Command{"merge_pdfs", CommandMode::Sync, merge_pdfs_command},
    Command{"split_pdf", CommandMode::Sync, split_pdf_command},
    Command{"organize_pdf", CommandMode::Sync, organize_pdf_command},
    Command{"number_pdf_pages", CommandMode::Sync, number_pdf_pages_command},
    Command{"watermark_pdf", CommandMode::Sync, watermark_pdf_command},
    Command{"analyze_pdf", CommandMode::Sync, analyze_pdf_command},
    Command{"sanitize_pdf", CommandMode::Sync, sanitize_pdf_command},
    Command{"compress_pdf_to_target", CommandMode::Sync, compress_pdf_to_target_command},
    Command{"convert_images_to_pdf", CommandMode::Sync, convert_images_to_pdf_command},
    Command{"export_scanned_pdf_pages", CommandMode::Sync, export_scanned_pdf_pages_command},
    Command{"export_diagnostics", CommandMode::Sync, export_diagnostics_command},
    Command{"check_for_update", CommandMode::Async, check_for_update_command, UPDATE_TASK_FAILED},
    Command{"download_update", CommandMode::Async, download_update_command, UPDATE_DOWNLOAD_TASK_FAILED},
    Command{"install_update", CommandMode::Sync, install_update_command},
    Command{"open_update_download", CommandMode::Sync, open_update_download_command},
};

// Runs the body and answers; nothing it throws gets past here.
void run_and_reply(const Command& command, const CommandRequest& request, const CommandReply& reply, Shell& shell,
                   JobControl& jobs, const Services& services) {
    // Starts out as a success holding null; each path below assigns it before the reply.
    std::expected<Json, Json> answer;
    try {
        // The context borrows the request's arguments, so a body must not keep it after returning.
        const CommandContext context{CommandArguments{command.name, request.args}, shell, jobs, services};
        auto result = within_memory_budget([&] { return command.body(context); }, services.document_memory);
        if (result) answer = std::move(*result);
        else answer = std::unexpected(Json(result.error()));
    } catch (const std::bad_alloc&) {
        answer = std::unexpected(Json("out_of_memory|Not enough memory to run " + std::string(command.name)));
    } catch (const std::exception& e) {
        answer = std::unexpected(Json("Command " + std::string(command.name) + " failed: " + e.what()));
    } catch (...) {
        answer = std::unexpected(Json("Command " + std::string(command.name) + " failed"));
    }
    // Kept apart from the first try, so that a throwing reply is not mistaken for a failed body
    // and answered a second time.
    try {
        reply(std::move(answer));
    } catch (...) {
        // The shell's reply channel is its own business; the command is done.
    }
}

// A pool per asynchronous command, so that a burst of one never holds up
// another. They live as long as the process.
TaskPool& pool_of(const Command& command) {
    // Built once, on first use, even if several threads arrive together. The map is only read
    // afterwards, so looking up a pool takes no lock.
    static auto* pools = [] {
        auto* made = new std::map<std::string_view, TaskPool>();
        for (const auto& entry : COMMANDS)
            if (entry.mode == CommandMode::Async)
                made->try_emplace(entry.name, COMMAND_POOL_THREADS, COMMAND_POOL_WAITING);
        return made;
    }();
    // Holds Async commands only; at() would throw for a Sync one, which dispatch_command has
    // already handled.
    return pools->at(command.name);
}

}  // namespace

std::span<const Command> command_table() { return COMMANDS; }

bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl& jobs) {
    return dispatch_command(request, std::move(reply), shell, jobs, Services{});
}

bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl& jobs,
                      Services services) {
    auto command = std::ranges::find(COMMANDS, request.name, &Command::name);
    // An unknown name gets no reply at all, so the caller has to act on the false.
    if (command == COMMANDS.end()) return false;
    if (command->mode == CommandMode::Sync) {
        run_and_reply(*command, request, reply, shell, jobs, services);
        return true;
    }
    TaskPool& pool = services.tasks ? *services.tasks : pool_of(*command);
    // `reply` is copied rather than moved into the task, because it is needed below if the pool
    // refuses. `command` points into the static table and stays valid.
    auto queued = pool.submit([command, request, reply, &shell, &jobs, services] {
        run_and_reply(*command, request, reply, shell, jobs, services);
    });
    // A refused task never reaches run_and_reply, so this is its one answer. The return is still
    // true, since the name was known.
    if (!queued) reply(std::unexpected(Json(std::string(command->task_failed) + queued.error())));
    return true;
}

}  // namespace quorvel::desktop
