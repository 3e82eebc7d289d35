// "Add folder" on a folder whose subfolders are reached through many links:
// each folder holds two links to the next one, `levels` deep, and the last
// one holds a single PDF. Runs `scan_pdf_folder` through the dispatcher in a
// child process and prints the entries returned, seconds and peak memory.
// Usage: bench-linked-folders [levels, default 20] [folder for the tree]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "CommandDispatcher.h"
#include "LinkedFolders.h"
#include "QuietShell.h"

using namespace quorvel::desktop;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int levels = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "quorvel-bench-linked-folders";
    fs::remove_all(root);
    const fs::path top = make_doubly_linked_folders(root, levels);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        QuietShell shell;
        JobControl jobs;
        std::promise<std::expected<Json, Json>> reply;
        dispatch_command({"scan_pdf_folder", Json{{"path", top.string()}, {"recursive", true}}},
                         [&](std::expected<Json, Json> r) { reply.set_value(std::move(r)); }, shell, jobs, {});
        auto answer = reply.get_future().get();
        if (answer) std::printf("entries: %zu\n", answer->size());
        else std::printf("error: %s\n", json_text(answer.error()).c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("levels %d: %.2f s, peak %.1f MiB%s\n", levels, seconds, usage.ru_maxrss / 1024.0,
                WIFSIGNALED(status) ? ", killed by a signal" : "");
    fs::remove_all(root);
    return 0;
}
