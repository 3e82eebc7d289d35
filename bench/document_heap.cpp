// Not a test: what each reader of a document holds on the heap at its peak,
// next to the bytes of input the memory budget counts for it, for real PDFs.
// Each reader runs in a process of its own under a budget that refuses
// nothing (a floor of 16 TiB and one byte for every byte of input, so that the
// budget's limit tells what it counted), and the line gives the counted input,
// the budget's peak, their ratio (the multiple the document needs), the
// process's peak resident memory and the time.
//
//   bench-document-heap [--works LIST] [--min-size MB] [--merge A.pdf B.pdf]... [file or folder]...
//
// Folders are searched for PDFs (*.pdf), smallest first. LIST is any of
// compress, merge, number, analyze, previews, split, organize (all by
// default); merge joins each file with itself, --merge joins two files.
// Lines start with the work's name; `sort -k8 -g` orders them by ratio.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "Analysis.h"
#include "Compression.h"
#include "MemoryBudget.h"
#include "Merge.h"
#include "Organize.h"
#include "PageNumbers.h"
#include "PagePreview.h"
#include "PdfInputs.h"
#include "ProgramRun.h"
#include "Save.h"
#include "Split.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;
// Far more than any document takes: nothing is refused.
constexpr std::uint64_t NO_FLOOR = 1ull << 44;

template <typename T>
Result<void> done(const Result<T>& result) {
    if (result) return {};
    return fail(result.error());
}

// One reader on the inputs, writing into `out` (an empty folder).
using Work = std::function<Result<void>(const std::vector<fs::path>& inputs, const fs::path& out)>;

struct Named {
    const char* name;
    Work run;
};

std::vector<Named> every_work() {
    return {
        {"compress",
         [](const auto& in, const fs::path& out) {
             return done(compress_document(in[0], out / "out.pdf", profile_settings("balanced"), nullptr,
                                           std::nullopt, false));
         }},
        {"merge",
         [](const auto& in, const fs::path& out) {
             // One file merged with itself: it is held twice, and the budget counts it twice.
             std::vector<fs::path> inputs = in;
             if (inputs.size() == 1) inputs.push_back(in[0]);
             return merge_documents(inputs, out / "out.pdf", {});
         }},
        {"number", [](const auto& in, const fs::path& out) { return number_pages(in[0], out / "out.pdf", std::nullopt); }},
        {"analyze", [](const auto& in, const fs::path&) { return done(analyze_document(in[0], std::nullopt)); }},
        {"previews", [](const auto& in, const fs::path&) { return done(page_previews(in[0], std::nullopt, 80)); }},
        {"split",
         [](const auto& in, const fs::path& out) { return done(split_document(in[0], out, {{1}}, std::nullopt)); }},
        {"organize",
         [](const auto& in, const fs::path& out) -> Result<void> {
             // Every page, last first: the most an arrangement keeps.
             auto count = page_count(in[0], std::nullopt);
             if (!count) return fail(count.error());
             std::vector<std::uint32_t> pages(*count);
             std::iota(pages.rbegin(), pages.rend(), 1u);
             return organize_pages(in[0], out / "out.pdf", pages, {}, std::nullopt);
         }},
    };
}

struct Measure {
    std::string outcome;        // "ok" or the error's code
    std::uint64_t counted = 0;  // input bytes the budget counted
    std::uint64_t peak = 0;     // the budget's peak
    double rss_mib = 0;
    double seconds = 0;
};

// This program again, in a process of its own, runs the work and reports on
// its standard error.
Measure measure(const char* work, const std::vector<fs::path>& inputs, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {"--run", work, out.string()};
    for (const auto& input : inputs) args.push_back(input.string());
    const bench::ProgramRun run = bench::run_program("/proc/self/exe", args, out.string() + ".err", {0, 900});
    Measure m;
    m.seconds = run.seconds;
    m.rss_mib = run.peak_mib;
    std::istringstream fields(run.said);
    if (!(fields >> m.outcome >> m.counted >> m.peak)) m.outcome = "status-" + std::to_string(run.status);
    fs::remove_all(out);
    fs::remove(out.string() + ".err");
    return m;
}

// The work under a budget that refuses nothing: what it counted, and its peak.
int run_work(const Work& work, const fs::path& out, const std::vector<fs::path>& inputs) {
    set_shared_memory_ceiling(NO_FLOOR << 4);  // above the floor, so that the inputs count
    MemoryBudgetScope scope(NO_FLOOR, 1);
    Result<void> result = fail("processing_error|threw");
    try {
        result = work(inputs, out);
    } catch (...) {
    }
    if (scope.exceeded()) result = fail(scope.error_text());
    const std::string code = result ? "ok" : result.error().substr(0, result.error().find('|'));
    std::fprintf(stderr, "%s %ju %ju\n", code.c_str(), static_cast<std::uintmax_t>(scope.limit() - NO_FLOOR),
                 static_cast<std::uintmax_t>(scope.peak()));
    return 0;
}

void print(const char* work, const Measure& m, const std::string& what) {
    const double counted = static_cast<double>(m.counted);
    std::printf("%-9s %9.2f MB  heap %8.1f MiB  ratio %6.1f  rss %8.1f MiB  %7.1f s  %-16s %s\n", work, counted / 1e6,
                static_cast<double>(m.peak) / MiB, counted > 0 ? static_cast<double>(m.peak) / counted : 0.0,
                m.rss_mib, m.seconds, m.outcome.c_str(), what.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto all = every_work();
    if (argc > 4 && std::strcmp(argv[1], "--run") == 0) {
        const auto work = std::ranges::find_if(all, [&](const Named& w) { return w.name == std::string(argv[2]); });
        return run_work(work->run, argv[3], std::vector<fs::path>(argv + 4, argv + argc));
    }
    std::vector<std::string> chosen;
    std::uint64_t min_size = 0;
    std::vector<std::vector<fs::path>> pairs;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--works" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) chosen.push_back(name);
        } else if (arg == "--min-size" && i + 1 < argc) {
            min_size = static_cast<std::uint64_t>(std::stod(argv[++i]) * 1e6);
        } else if (arg == "--merge" && i + 2 < argc) {
            pairs.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        } else {
            bench::add_pdf_inputs(arg, files);
        }
    }
    std::erase_if(files, [&](const fs::path& f) { return fs::file_size(f) < min_size; });
    std::ranges::sort(files, {}, [](const fs::path& f) { return fs::file_size(f); });
    auto works = all;
    if (!chosen.empty())
        std::erase_if(works, [&](const Named& w) { return std::ranges::find(chosen, w.name) == chosen.end(); });
    const fs::path out = fs::temp_directory_path() / ("quorvel-bench-document-heap-" + std::to_string(::getpid()));
    for (const auto& file : files)
        for (const auto& work : works) print(work.name, measure(work.name, {file}, out), file.string());
    for (const auto& pair : pairs)
        print("merge2", measure("merge", pair, out), pair[0].string() + " + " + pair[1].string());
    fs::remove_all(out);
    return 0;
}
