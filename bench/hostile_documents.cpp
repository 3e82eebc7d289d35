// Not a test: the console program on inputs built to take far more memory than
// they hold, and on inputs that never end. Each case runs the program (the
// one built here, or another given, e.g. an older build for comparison) in a
// process of its own, with 6 GiB of address space and two minutes at most,
// and prints the exit status, time, peak memory and what it said. Then
// `watch` on a folder holding a named pipe that nobody writes to beside a
// PDF: how long until the PDF is done (at most 20 seconds). Last, four of the
// files go through the desktop back-end as one batch, as four workers take
// them at once.
//
//   bench-hostile-documents [--program PATH] [--no-batch] [folder]
//
// The generated files (about a megabyte in all, some minutes to make) are
// kept in the folder and used again by later runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "HostileDocuments.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "WatchRun.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

struct Input {
    const char* name;
    std::string path;  // a file made here, or a device
    std::function<std::string()> make = {};
    bool piped = false;  // endless `y` lines through standard input instead
};

// The desktop back-end's batch over `paths`, four workers, in a process of
// its own; prints each file's outcome and the process's peak memory.
void batch_of_four(const std::vector<std::string>& paths, const fs::path& folder) {
    const fs::path replies = folder / "batch-replies.txt";
    const bench::ProgramRun run = bench::in_child([&] {
        bench::BenchBackEnd back_end;
        const std::string outcomes =
            bench::batch_outcomes(bench::start_batch(back_end, paths, folder / "batch-out").get());
        std::ofstream(replies) << outcomes;
        return 0;
    });
    std::ifstream in(replies);
    std::string outcomes;
    std::getline(in, outcomes);
    std::printf("batch of four (desktop back-end)     %6.1f s  peak %7.1f MiB  %s\n", run.seconds, run.peak_mib,
                run.status < 128 ? outcomes.c_str() : "ended by a signal");
    fs::remove_all(folder / "batch-out");
}

// `watch` over a folder where a named pipe nobody writes to comes before a
// PDF; prints how long the PDF's result took to appear, and the first error
// line.
void watch_beside_a_pipe(const std::string& program, const fs::path& folder) {
    const bench::WatchedFolders folders(folder);
    ::mkfifo((folders.in / "a.pdf").c_str(), 0600);
    std::ofstream(folders.in / "b.pdf", std::ios::binary) << test::handmade_pdf(test::one_page_objects());
    const bench::WatchRun run = bench::run_watch(program, folders, "b.pdf", 20);
    if (run.done) std::printf("watch, a pipe beside a PDF      the PDF done after %.2f s  %s\n", run.seconds,
                              bench::first_line(folders.err).c_str());
    else
        std::printf("watch, a pipe beside a PDF      the PDF not done within 20 s (waits on the pipe)\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments = bench::bench_arguments(argc, argv, "quorvel-bench-hostile-documents");
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    auto at = [&](const char* name) { return (folder / name).string(); };
    const std::vector<Input> inputs = {
        {"xref stream of 6 GiB, deflated twice", at("xref-6g.pdf"), [] { return test::xref_stream_bomb(6 * GiB); }},
        {"/Encrypt in an object stream of 6 GiB", at("encrypt-6g-twice.pdf"),
         [] { return test::encrypt_in_object_stream(6 * GiB); }},
        {"/Encrypt in an object stream of 1 GiB", at("encrypt-1g-twice.pdf"),
         [] { return test::encrypt_in_object_stream(GiB); }},
        {"earlier /Length in objects of 1 GiB", at("length-1g.pdf"),
         [] { return test::xref_length_in_object_stream(GiB); }},
        {"15.7 million integers, one stream", at("integers-30m.pdf"),
         [] { return test::many_values_in_object_streams(15'700'000, "0 "); }},
        {"three such streams, 90 MiB", at("integers-3x30m.pdf"),
         [] { return test::many_values_in_object_streams(15'700'000, "0 ", 3); }},
        {"catalog beside 8.4 million arrays", at("arrays-16m.pdf"),
         [] { return test::many_values_in_object_streams(8'388'608, "[]", 1, true); }},
        {"/dev/zero", "/dev/zero"},
        {"/dev/urandom", "/dev/urandom"},
        {"a pipe fed by yes", "/dev/stdin", {}, true},
    };
    for (const auto& input : inputs)
        if (input.make) bench::make_once(input.path, input.make);
    std::printf("program: %s\n", program.c_str());
    const fs::path output = folder / "out.pdf", err = folder / "stderr.txt";
    for (const auto& input : inputs) {
        const std::string size = input.make ? std::to_string(fs::file_size(input.path) / 1024) + " KB" : "endless";
        for (const char* command : {"compress", "analyze"}) {
            std::vector<std::string> args = {command, input.path};
            if (std::strcmp(command, "compress") == 0) args.push_back(output.string());
            fs::remove(output);
            const bench::ProgramRun run = bench::run_program(program, args, err, {6 * GiB, 120, input.piped});
            std::printf("%-38s %-9s %-9s exit %3d  %6.1f s  peak %7.1f MiB  %s\n", input.name, size.c_str(), command,
                        run.status, run.seconds, run.peak_mib, run.said.c_str());
            std::fflush(stdout);
        }
    }
    fs::remove(output);
    fs::remove(err);
    watch_beside_a_pipe(program, folder);
    if (arguments.batch) batch_of_four(std::vector<std::string>(4, at("integers-30m.pdf")), folder);
    return 0;
}
