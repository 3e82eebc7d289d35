#pragma once
// A batch through the desktop back-end for benches, without a window: four
// workers, the balanced profile, and each file's outcome in a line.
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "JobControl.h"
#include "QuietShell.h"

namespace quorvel::bench {

using BatchReply = std::expected<desktop::Json, desktop::Json>;

// What the back-end's commands run with; it must outlive the batch.
struct BenchBackEnd {
    desktop::JobControl jobs;
    desktop::QuietShell shell;
    desktop::Services services;
};

// Starts the batch of `paths` into `output_folder`; the future gets its reply.
inline std::future<BatchReply> start_batch(BenchBackEnd& back_end, const std::vector<std::string>& paths,
                                           const std::filesystem::path& output_folder) {
    back_end.services.processors = [] { return std::optional<std::size_t>(4); };
    auto answer = std::make_shared<std::promise<BatchReply>>();
    std::future<BatchReply> reply = answer->get_future();
    desktop::Json args = {{"paths", paths},          {"outputDir", output_folder.string()},
                          {"quality", "balanced"},   {"advancedSettings", nullptr},
                          {"preserveEncryption", false}, {"preserveStructure", false}};
    desktop::dispatch_command({"compress_pdfs", args}, [answer](auto result) { answer->set_value(std::move(result)); },
                              back_end.shell, back_end.jobs, back_end.services);
    return reply;
}

// "done" or the error code of each file, joined by commas.
inline std::string batch_outcomes(const BatchReply& reply) {
    if (!reply) return "batch refused";
    std::string outcomes;
    for (const auto& result : *reply)
        outcomes += (outcomes.empty() ? "" : ", ") +
                    (result["success"].get<bool>() ? std::string("done") : result["errorCode"].get<std::string>());
    return outcomes;
}

}  // namespace quorvel::bench
