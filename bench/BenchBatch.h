#pragma once
// A batch through the desktop back-end for benches, without a window: four
// workers, the balanced profile, and each file's outcome in a line.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// Four copies of `path` (named `name` in the line printed) as one batch
// through the desktop back-end, cancelled a second after it starts, in a
// process of its own; prints how long the batch took to answer after the
// cancel.
inline void cancelled_batch(const char* name, const std::string& path, const std::filesystem::path& folder) {
    const std::filesystem::path answer_file = folder / "batch-answer.txt";
    pid_t child = ::fork();
    if (child == 0) {
        BenchBackEnd back_end;
        std::future<BatchReply> reply =
            start_batch(back_end, std::vector<std::string>(4, path), folder / "batch-out");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto cancelled = std::chrono::steady_clock::now();
        desktop::dispatch_command({"cancel_compression", desktop::Json::object()}, [](auto) {}, back_end.shell,
                                  back_end.jobs, back_end.services);
        const std::string outcomes = batch_outcomes(reply.get());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
        std::ofstream(answer_file) << seconds << " " << outcomes << "\n";
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    double seconds = 0;
    std::string outcomes;
    std::ifstream in(answer_file);
    in >> seconds >> std::ws;
    std::getline(in, outcomes);
    std::printf("%s: batch of four, cancelled after 1 s (desktop back-end, this build): answered %.2f s after the "
                "cancel: %s\n",
                name, seconds, outcomes.c_str());
    std::fflush(stdout);
    std::filesystem::remove_all(folder / "batch-out");
    std::filesystem::remove(answer_file);
}

}  // namespace quorvel::bench
