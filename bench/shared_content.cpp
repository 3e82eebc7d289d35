// Not a test: the console program on documents whose pages share content that
// takes long to read, and on pages that each carry such content of their
// own. 1,000 pages share one content stream that inflates to 60 MiB of
// drawing, each page drawing a small image of its own; 20 such pages are
// numbered and watermarked; 100 pages each have a copy of that stream as a
// stream of their own. Each run (of the program built here, or of another
// given, e.g. an older build for comparison) is capped, 120 s unless given,
// and prints exit status, time, peak memory and what the program said. Last,
// four copies of the first file go through the desktop back-end as one batch,
// cancelled a second after it starts, and it prints how long the batch took
// to answer after the cancel.
//
//   bench-shared-content [--program PATH] [--cap SECONDS] [--no-batch] [folder]
//
// The generated files (some 10 MB in all) are kept in the folder and used
// again by later runs.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// 60 MiB of lines and moves (4.8 million operators), then the image drawn at
// 1 x 1 inch, deflated once.
std::string long_drawing() {
    return deflate_runs({{"", ' ', (60u << 20) / 26, "\nq 72 0 0 72 36 36 cm /Im Do Q\n", "10.5 20.25 m 30.75 40.5 l\n"}});
}

// `pages` pages drawing `drawing`: one stream for all, or a copy each.
std::string pages_drawing(int pages, bool shared) {
    const std::string drawing = long_drawing();
    PdfFactory f;
    QPDFObjectHandle stream;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = f.add_page("", {{"Im", f.add_image(photo_like(8, 8, static_cast<std::uint32_t>(i)))}});
        if (!shared || i == 0) {
            stream = page.getKey("/Contents");
            stream.replaceStreamData(drawing, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        }
        page.replaceKey("/Contents", stream);
    }
    return bench::bytes_as_made(f.pdf());
}


}  // namespace

int main(int argc, char** argv) {
    unsigned cap = 120;
    const bench::BenchArguments arguments = bench::bench_arguments(
        argc, argv, "quorvel-bench-shared-content", [&](const std::string& arg, const char* next) {
            if (arg != "--cap" || !next) return 0;
            cap = static_cast<unsigned>(std::strtoul(next, nullptr, 10));
            return 2;
        });
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    struct Input {
        const char* name;
        std::string path;
        std::function<std::string()> make;
        std::vector<std::string> commands;
    };
    auto at = [&](const char* name) { return (folder / name).string(); };
    const std::vector<Input> inputs = {
        {"1,000 pages sharing a 60 MiB stream", at("shared-1000.pdf"), [] { return pages_drawing(1000, true); },
         {"compress"}},
        {"20 pages sharing a 60 MiB stream", at("shared-20.pdf"), [] { return pages_drawing(20, true); },
         {"number", "watermark"}},
        {"100 pages, a 60 MiB stream each", at("own-100.pdf"), [] { return pages_drawing(100, false); },
         {"compress"}},
    };
    for (const auto& input : inputs) bench::make_once(input.path, input.make);
    std::printf("program: %s (each run capped at %u s)\n", program.c_str(), cap);
    const fs::path output = folder / "out.pdf", err = folder / "stderr.txt";
    for (const auto& input : inputs) {
        const std::string size = std::to_string(fs::file_size(input.path) / 1024) + " KB";
        for (const std::string& command : input.commands) {
            std::vector<std::string> args = {command, input.path, output.string()};
            if (command == "compress") args.push_back("balanced");
            if (command == "watermark") args.push_back("DRAFT");
            fs::remove(output);
            const bench::ProgramRun run = bench::run_program(program, args, err, {6ull << 30, cap});
            const std::string time = run.status == 128 + SIGALRM ? "more than " + std::to_string(cap) + " s"
                                                                 : std::to_string(run.seconds).substr(0, 6) + " s";
            std::printf("%-38s %-8s %-9s exit %3d  %-16s peak %7.1f MiB  %s\n", input.name, size.c_str(),
                        command.c_str(), run.status, time.c_str(), run.peak_mib, run.said.c_str());
            std::fflush(stdout);
        }
    }
    fs::remove(output);
    fs::remove(err);
    if (arguments.batch) bench::cancelled_batch(inputs.front().name, inputs.front().path, folder);
    return 0;
}
