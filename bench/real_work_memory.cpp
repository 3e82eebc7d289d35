// Not a test: real work that a memory budget must never refuse. Each row runs
// in a process of its own and prints exit status, time, peak memory and
// whether the output kept every page:
//
//   merge      the desktop back-end's merge_pdfs of source3.pdf and
//              glossaries-extra-manual.pdf (7.3 and 13.2 MB)
//   joined     compress (balanced) of source2e.pdf, source3.pdf,
//              glossaries-extra-manual.pdf and pgfplots.pdf joined page by
//              page with qpdf (4,454 pages, 68 MB)
//   photo      compress of one page holding a 10000 x 10000 progressive colour
//              photo (about 15 MB)
//   flate      compress of a 10300 x 10300 Flate RGB image drawn small (318 MB
//              decoded, about 10 MB)
//   grey       compress of a 20000 x 20000 progressive grey JPEG (about 0.8 MB)
//   images     `images` of N phone photos (100 unless given; 4000 x 3000, 5 to
//              9 MB each)
//
//   bench-real-work-memory [--program PATH] [--manuals DIR] [--only ROW,...] [--count N] [folder]
//
// The console program is the one built here unless given (an older build for
// comparison); the merge runs this build's back-end. The manuals come from
// Debian's texlive doc packages (DIR, /usr/share/doc/texlive-doc unless
// given); a row whose files are missing is skipped and says so. Generated
// files (about 1 GB, some minutes to make) are kept in the folder and used
// again by later runs; the three image pages are those of bench-image-limits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "CommandDispatcher.h"
#include "JobControl.h"
#include "JoinedManual.h"
#include "LargeImages.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "PhonePhotos.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// The page count of a PDF, -1 when it cannot tell. Read in a process of its
// own: what the reader leaves in this one's heap would count toward the peak
// of every program forked after it.
long pages_of(const fs::path& pdf, const fs::path& folder) {
    const fs::path answer = folder / "pages.txt";
    fs::remove(answer);
    bench::in_child([&] {
        std::ofstream(answer) << test::count_pages(pdf);
        return 0;
    });
    long pages = -1;
    std::ifstream(answer) >> pages;
    fs::remove(answer);
    return pages;
}

// The desktop back-end's merge_pdfs of `paths` into `folder` (run as this
// program again, in a process of its own): 0 when merged, else 1 with the
// error on standard error.
int desktop_merge(const std::vector<std::string>& paths, const std::string& folder) {
    desktop::JobControl jobs;
    desktop::QuietShell shell;
    std::promise<std::expected<desktop::Json, desktop::Json>> answer;
    const desktop::Json args = {{"paths", paths}, {"outputDir", folder}};
    desktop::dispatch_command({"merge_pdfs", args},
                              [&](auto reply) { answer.set_value(std::move(reply)); }, shell, jobs, desktop::Services{});
    const auto reply = answer.get_future().get();
    if (reply) return 0;
    std::fprintf(stderr, "%s\n", reply.error().dump().c_str());
    return 1;
}

struct Row {
    std::string name;
    std::vector<fs::path> real;     // the row is skipped when one of them is missing
    std::function<void()> make;     // makes the generated inputs that are missing
    std::vector<fs::path> inputs;   // what the work reads: its size, and the pages to keep (an image makes one)
    std::vector<std::string> args;  // the console program's, or merge_pdfs' paths for the back-end
    bool desktop = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--desktop-merge") == 0) {
        return desktop_merge(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
    }
    fs::path manuals = "/usr/share/doc/texlive-doc";
    std::set<std::string> only;
    int count = 100;
    const bench::BenchArguments arguments = bench::bench_arguments(
        argc, argv, "quorvel-bench-real-work", [&](const std::string& arg, const char* next) {
            if (!next) return 0;
            if (arg == "--manuals") manuals = next;
            else if (arg == "--count") count = std::stoi(next);
            else if (arg == "--only") only = bench::comma_list(next);
            else return 0;
            return 2;
        });
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    const std::vector<fs::path> parts = bench::joined_manual_parts(manuals);
    const fs::path &source3 = parts[1], &glossaries = parts[2];
    const fs::path joined = folder / "joined.pdf", out = folder / "out.pdf", merged = folder / "merged";
    auto compress = [&](const fs::path& input) {
        return std::vector<std::string>{"compress", input.string(), out.string(), "balanced"};
    };
    std::vector<fs::path> photos;
    std::vector<std::string> images = {"images", out.string()};
    for (int i = 1; i <= count; ++i) {
        photos.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        images.push_back(photos.back().string());
    }
    std::vector<Row> rows = {
        {"merge", {source3, glossaries}, {}, {source3, glossaries}, {source3.string(), glossaries.string()}, true},
        {"joined", parts, [&] { bench::make_joined_manual(joined, parts); }, {joined}, compress(joined)},
    };
    for (const auto& image : bench::large_images()) {
        const fs::path file = folder / image.file;
        rows.push_back({file.stem().string(), {}, [=] { bench::make_once(file, image.page); }, {file}, compress(file)});
    }
    rows.push_back({"images", {}, [&] { bench::phone_photos(folder, count); }, photos, images});
    for (const std::string& name : only)
        if (std::ranges::none_of(rows, [&](const Row& row) { return row.name == name; })) {
            std::fprintf(stderr, "no row %s\n", name.c_str());
            return 2;
        }
    std::printf("program: %s\n", program.c_str());
    std::printf("%-7s %9s %5s %8s %10s  %-13s %s\n", "row", "input MB", "exit", "seconds", "peak MiB", "pages kept",
                "said");
    for (const auto& row : rows) {
        if (!only.empty() && !only.contains(row.name)) continue;
        const auto missing = std::ranges::find_if(row.real, [](const fs::path& p) { return !fs::exists(p); });
        if (missing != row.real.end()) {
            std::printf("%-7s skipped: %s is missing\n", row.name.c_str(), missing->c_str());
            continue;
        }
        if (row.make) row.make();
        double input_mb = 0;
        long expected = 0;
        for (const auto& input : row.inputs) {
            input_mb += static_cast<double>(fs::file_size(input)) / 1e6;
            expected += input.extension() == ".pdf" ? pages_of(input, folder) : 1;
        }
        fs::remove_all(merged);
        fs::remove(out);
        std::string runner = program;
        std::vector<std::string> args = row.args;
        if (row.desktop) {
            runner = "/proc/self/exe";
            args.insert(args.begin(), {"--desktop-merge", merged.string()});
        }
        const bench::ProgramRun run = bench::run_program(runner, args, folder / "stderr.txt", {0, 1800});
        const long kept = pages_of(row.desktop ? merged / "merged.pdf" : out, folder);
        std::printf("%-7s %9.1f %5d %8.1f %10.1f  %5ld / %-5ld %s\n", row.name.c_str(), input_mb, run.status,
                    run.seconds, run.peak_mib, std::max(kept, 0L), expected, run.said.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(merged);
    fs::remove(out);
    fs::remove(folder / "stderr.txt");
    return 0;
}
