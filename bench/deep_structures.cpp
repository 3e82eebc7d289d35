// Not a test: the programs on documents whose structures nest far deeper than
// real ones (a page tree of 30,000 and 150,000 levels, a page whose Parent
// chain climbs 30,000 nodes, outlines, name trees, structure trees, action
// chains, forms drawing forms, nested arrays, form fields, stream lengths and
// object streams that lead on to the next), and on a page tree just at the
// depth limit. Each console command runs each file (the console program built
// here, or another given, e.g. an older build) in a process of its own and
// prints the exit status (128 + the signal when one ended it), time and what
// it said. `watch` then takes them all in one folder beside a sound file.
// Last, in a process of its own per file, the desktop back-end runs every
// command that reads a PDF on the file, then a page count of a sound file,
// then a batch of all of them with the sound file.
//
//   bench-deep-structures [--program PATH] [--no-batch] [--levels N] [--only NAME] [folder]
//
// --only runs the files whose name holds NAME ("page tree", "stream", ...).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "DeepDocuments.h"
#include "MadeFiles.h"
#include "PageTree.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "WatchRun.h"
#include "WorkThread.h"

using namespace quorvel;
using test::DeepStructure;
namespace fs = std::filesystem;

namespace {

struct Input {
    std::string name;
    DeepStructure structure;
    std::size_t levels;
    std::string path = {};
};

using desktop::Json;

// One command through the dispatcher: "ok" or its error text.
std::string reply_of(bench::BenchBackEnd& back_end, const std::string& command, const Json& args) {
    std::string said = "no reply";
    desktop::dispatch_command(
        {command, args},
        [&](std::expected<Json, Json> reply) {
            said = reply ? "ok" : (reply.error().is_string() ? reply.error().get<std::string>() : reply.error().dump());
        },
        back_end.shell, back_end.jobs, back_end.services);
    return said.substr(0, 70);
}

// Every desktop command that reads a PDF, on `path`; then a page count of
// `sound`; then, unless `no_batch`, a batch of `batch`. In a process of its
// own, so that one that ends by a signal is seen as such.
void desktop_commands(const std::string& name, const std::string& path, const std::string& sound,
                      const fs::path& folder) {
    const fs::path out = folder / "desktop-out", lines = folder / "desktop-lines.txt";
    fs::remove_all(out);
    const bench::ProgramRun run = bench::in_child([&] {
        bench::BenchBackEnd back_end;
        std::ofstream said(lines);
        const std::string dir = out.string();
        const std::vector<std::pair<std::string, Json>> commands = {
            {"pdf_page_count", {{"path", path}}},
            {"pdf_page_previews", {{"path", path}, {"limit", 4}}},
            {"merge_pdfs", {{"paths", {sound, path}}, {"outputDir", dir}}},
            {"split_pdf", {{"path", path}, {"outputDir", dir}, {"ranges", {{1}}}}},
            {"organize_pdf", {{"path", path}, {"outputDir", dir}, {"pages", {1}}}},
            {"number_pdf_pages", {{"path", path}, {"outputDir", dir}}},
            {"watermark_pdf", {{"path", path}, {"outputDir", dir}, {"text", "DRAFT"}}},
            {"analyze_pdf", {{"path", path}}},
            {"sanitize_pdf", {{"path", path}, {"outputDir", dir}}},
            {"compress_pdf_to_target", {{"path", path}, {"outputDir", dir}, {"targetMb", 1}, {"preserveEncryption", false}}},
            {"export_scanned_pdf_pages", {{"path", path}, {"outputDir", dir}}},
            {"pdf_page_count", {{"path", sound}}},
        };
        // On a thread such as the window's command thread: synchronous
        // commands run on the caller's thread, and there they run on that one.
        auto thread = WorkThread::start([&] {
            for (const auto& [command, args] : commands) {
                said << command << ": " << reply_of(back_end, command, args) << "\n";
                said.flush();
            }
        });
        if (!thread) {
            said << "no command thread: " << thread.error() << "\n";
            return 1;
        }
        thread->join();
        said << "batch: " << bench::batch_outcomes(bench::start_batch(back_end, {path, sound}, out).get()) << "\n";
        return 0;
    });
    std::printf("desktop back-end, %s:%s\n", name.c_str(), run.status == 0 ? "" : " ENDED BY A SIGNAL after");
    std::ifstream in(lines);
    for (std::string line; std::getline(in, line);) std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
    fs::remove_all(out);
    fs::remove(lines);
}

// `watch` over a folder holding every file and a sound one: prints its error
// lines once the sound file is done (or after two minutes).
void watch_all(const std::string& program, const std::vector<Input>& inputs, const std::string& sound,
               const fs::path& folder) {
    const bench::WatchedFolders folders(folder);
    for (const auto& input : inputs) fs::create_symlink(input.path, folders.in / fs::path(input.path).filename());
    fs::copy_file(sound, folders.in / "zz-sound.pdf");
    const bench::WatchRun run = bench::run_watch(program, folders, "zz-sound.pdf", 120);
    std::printf("watch: %s after %.1f s\n",
                run.ended ? "ENDED by itself" : run.done ? "the sound file done" : "nothing", run.seconds);
    std::ifstream said(folders.err);
    for (std::string line; std::getline(said, line);) std::printf("    %s\n", line.substr(0, 110).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t levels = 30'000;
    std::string only;
    const bench::BenchArguments arguments =
        bench::bench_arguments(argc, argv, "quorvel-bench-deep-structures", [&](const std::string& arg, const char* next) {
            if (!next || (arg != "--levels" && arg != "--only")) return 0;
            if (arg == "--levels") levels = std::stoul(next);
            else only = next;
            return 2;
        });
    const fs::path& folder = arguments.folder;
    std::vector<Input> inputs = {{"page tree at the depth limit", DeepStructure::PageTree, MAX_PAGE_TREE_DEPTH},
                                 {"page tree", DeepStructure::PageTree, 5 * levels}};
    for (auto [structure, name] : test::DEEP_STRUCTURES) inputs.push_back({name, structure, levels});
    std::erase_if(inputs, [&](const Input& input) { return input.name.find(only) == std::string::npos; });
    for (auto& input : inputs) {
        std::string file = input.name + "-" + std::to_string(input.levels) + ".pdf";
        std::replace(file.begin(), file.end(), ' ', '-');
        input.path = (folder / file).string();
        bench::make_once(input.path, [&] { return test::deep_document(input.structure, input.levels); });
    }
    const std::string sound = (folder / "sound.pdf").string();
    bench::make_once(sound, [] { return test::handmade_pdf(test::one_page_objects()); });

    std::printf("program: %s\n", arguments.program.c_str());
    const fs::path output = folder / "out.pdf", scans = folder / "scans", err = folder / "stderr.txt";
    const std::vector<std::vector<std::string>> commands = {
        {"compress", output.string()}, {"number", output.string()},   {"watermark", output.string(), "DRAFT"},
        {"analyze"},                   {"sanitize", output.string()}, {"export-scans", scans.string()},
    };
    for (const auto& input : inputs) {
        const std::string label = input.name + ", " + std::to_string(input.levels);
        for (const auto& command : commands) {
            std::vector<std::string> args = {command[0], input.path};
            args.insert(args.end(), command.begin() + 1, command.end());
            fs::remove(output);
            fs::remove_all(scans);
            const bench::ProgramRun run = bench::run_program(arguments.program, args, err, {0, 120});
            std::printf("%-34s %-12s exit %3d  %5.2f s  %s\n", label.c_str(), command[0].c_str(), run.status,
                        run.seconds, run.said.c_str());
            std::fflush(stdout);
        }
    }
    fs::remove(output);
    fs::remove_all(scans);
    fs::remove(err);
    watch_all(arguments.program, inputs, sound, folder);
    if (arguments.batch)
        for (const auto& input : inputs)
            desktop_commands(input.name + ", " + std::to_string(input.levels), input.path, sound, folder);
    return 0;
}
