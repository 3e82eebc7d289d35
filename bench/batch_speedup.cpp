// Compresses a batch of equal generated PDFs with 1, 2 and 4 workers through
// the desktop back-end and prints the time and speed-up of each.
// Usage: batch-speedup [files] [image side in pixels]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "CommandDispatcher.h"
#include "PdfFactory.h"
#include "QuietShell.h"

using namespace quorvel::desktop;
namespace fs = std::filesystem;

namespace {

// Seconds for one batch with `workers` workers, or a negative value on failure.
double run_batch(const std::vector<std::string>& paths, const fs::path& output, std::size_t workers) {
    // Shell, job control and services are made anew for each call, so no run starts with state
    // left by the one before.
    QuietShell shell;
    JobControl jobs;
    Services services;
    // The worker count is set through the processor count the back-end is told, whatever the
    // machine really has.
    services.processors = [workers] { return std::optional<std::size_t>(workers); };
    Json args = {{"paths", paths},       {"outputDir", output.string()},   {"quality", "balanced"},
                 {"preserveEncryption", false}, {"preserveStructure", false}};
    // The callback holds this promise by reference, so the function must not return before the
    // reply arrives; the blocking get() below sees to that.
    std::promise<std::expected<Json, Json>> reply;
    auto started = std::chrono::steady_clock::now();
    dispatch_command({"compress_pdfs", args}, [&](std::expected<Json, Json> r) { reply.set_value(std::move(r)); },
                     shell, jobs, services);
    auto result = reply.get_future().get();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
        std::fprintf(stderr, "batch failed: %s\n", result.error().dump().c_str());
        return -1;
    }
    // One failed file voids the whole run, since a batch that skipped work would give a misleading
    // time.
    for (const auto& file : *result)
        if (!file["success"].get<bool>()) {
            std::fprintf(stderr, "file failed: %s\n", file.dump().c_str());
            return -1;
        }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 24;
    const auto side = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 2000);
    const fs::path root = fs::temp_directory_path() / ("quorvel-batch-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "in");
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        paths.push_back((root / "in" / ("file-" + std::to_string(i) + ".pdf")).string());
        // Only the first file is generated, 2000 by 1333 by default (integer division); the rest
        // are byte copies, so every worker gets equal work.
        if (i == 0) quorvel::test::write_photo_pdf(paths[0], side, side * 2 / 3);
        else fs::copy_file(paths[0], paths.back());
    }
    // A parallelism of 0 here means it could not be determined.
    std::printf("%d equal files of %ju bytes, available parallelism %zu\n", files,
                static_cast<std::uintmax_t>(fs::file_size(paths[0])), available_parallelism().value_or(0));
    double single = 0;
    int status = 0;
    // One worker must come first: its time is the base of each ratio, so 12 s alone and 4 s with
    // four prints 3.00x.
    for (std::size_t workers : {1, 2, 4}) {
        double seconds = run_batch(paths, root / ("out-" + std::to_string(workers)), workers);
        // Leaving the loop rather than returning still lets the temporary folder be removed below.
        if (seconds < 0) {
            status = 1;
            break;
        }
        if (workers == 1) single = seconds;
        std::printf("%zu worker%s: %7.2f s  speed-up %.2fx\n", workers, workers == 1 ? " " : "s", seconds,
                    single / seconds);
    }
    fs::remove_all(root);
    return status;
}
