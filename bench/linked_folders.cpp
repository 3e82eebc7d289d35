// "Add folder" on a folder whose subfolders are reached through many links:
// each folder holds two links to the next one, `levels` deep, and the last
// one holds a single PDF. Runs `scan_pdf_folder` through the dispatcher in a
// child process and prints the entries returned, seconds and peak memory.
// Usage: bench-linked-folders [levels, default 20] [folder for the tree]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "CommandDispatcher.h"
#include "LinkedFolders.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace quorvel::desktop;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int levels = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "quorvel-bench-linked-folders";
    fs::remove_all(root);
    const fs::path top = make_doubly_linked_folders(root, levels);

    const quorvel::bench::ProgramRun run = quorvel::bench::in_child([&] {
        QuietShell shell;
        JobControl jobs;
        std::promise<std::expected<Json, Json>> reply;
        dispatch_command({"scan_pdf_folder", Json{{"path", top.string()}, {"recursive", true}}},
                         [&](std::expected<Json, Json> r) { reply.set_value(std::move(r)); }, shell, jobs, {});
        auto answer = reply.get_future().get();
        if (answer) std::printf("entries: %zu\n", answer->size());
        else std::printf("error: %s\n", json_text(answer.error()).c_str());
        std::fflush(stdout);
        return 0;
    });
    std::printf("levels %d: %.2f s, peak %.1f MiB%s\n", levels, run.seconds, run.peak_mib,
                run.status >= 128 ? ", killed by a signal" : "");
    fs::remove_all(root);
    return 0;
}
