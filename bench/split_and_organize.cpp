// Not a test: split and organize on documents where a part must cost what it
// writes, and where a page is tied to the document through objects that
// thousands of others lead to. Each row runs in a process of its own and
// prints exit status, time and peak memory:
//
//   split      split_document of every page of a PDF into a part each (the
//              window's "each" mode; source3.pdf of Debian's texlive docs,
//              1,611 pages, unless given), with the time per part, next to
//              `qpdf --split-pages` of the same pages when qpdf is installed
//   links      organize keeping page 1 of 2, whose one link annotation is
//              listed 10,000 times and leads on through 10,000 actions
//   outline    the same with 20,000 outline entries sharing one such chain
//   threads    the same with 10,000 threads sharing one ring of 10,000 beads
//   fields     organize keeping page 1, and split into pages 1 and 2, of a
//              form field tree 50,000 levels deep
//
//   bench-split-organize [--pdf PATH] [--parts N] [--check] [--only ROW,...] [folder]
//
// --parts splits only the first N pages (to sample an older, slower build);
// --check runs `qpdf --check` on every part written. The generated files
// (some 6 MB) are kept in the folder and used again by later runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "MemoryBudget.h"
#include "Organize.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "SharedReferences.h"
#include "Split.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr const char* QPDF = "/usr/bin/qpdf";

void print_run(const std::string& work, const bench::ProgramRun& run, const std::string& note = "") {
    std::printf("%-60s %5d %9.2f %9.1f  %s\n", work.c_str(), run.status, run.seconds, run.peak_mib, note.c_str());
    std::fflush(stdout);
}

// The page count of a PDF, 0 when it cannot tell. Read in a process of its
// own: what the reader leaves in this one's heap would count toward the peak
// of every process forked after it.
std::uint32_t pages_of(const fs::path& pdf, const fs::path& folder) {
    const fs::path answer = folder / "pages.txt";
    fs::remove(answer);
    bench::in_child([&] {
        std::ofstream(answer) << test::count_pages(pdf);
        return 0;
    });
    std::uint32_t pages = 0;
    std::ifstream(answer) >> pages;
    fs::remove(answer);
    return pages;
}

std::size_t files_in(const fs::path& folder) {
    std::error_code ignored;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

// The parts that `qpdf --check` finds fault with.
std::size_t unsound_parts(const fs::path& folder) {
    std::size_t unsound = 0;
    for (auto& entry : fs::directory_iterator(folder)) {
        const auto run = bench::run_program(QPDF, {"--check", entry.path().string()}, folder.parent_path() / "check.txt");
        if (run.status != 0) ++unsound;
    }
    return unsound;
}

void split_every_page(const fs::path& pdf, std::uint32_t parts, bool check, const fs::path& folder) {
    if (!fs::exists(pdf)) {
        std::printf("split skipped: %s is missing\n", pdf.c_str());
        return;
    }
    const std::uint32_t pages = pages_of(pdf, folder);
    const std::uint32_t count = parts ? std::min(parts, pages) : pages;
    const fs::path out = folder / "parts";
    fs::remove_all(out);
    const auto run = bench::in_child([&] {
        std::vector<std::vector<std::uint32_t>> ranges;
        for (std::uint32_t page = 1; page <= count; ++page) ranges.push_back({page});
        // Under a memory budget, as the desktop command runs it.
        auto written = within_memory_budget([&] { return split_document(pdf, out, ranges, std::nullopt); });
        if (!written) std::fprintf(stderr, "split: %s\n", written.error().c_str());
        return written ? 0 : 1;
    });
    std::ostringstream note;
    note.precision(1);
    note << std::fixed << run.seconds * 1000 / count << " ms a part, " << files_in(out) << " parts";
    if (check && fs::exists(QPDF)) note << ", " << unsound_parts(out) << " failing qpdf --check";
    print_run("split " + pdf.filename().string() + " into " + std::to_string(count) + " parts", run, note.str());
    fs::remove_all(out);
    if (!fs::exists(QPDF)) return;
    fs::create_directories(out);
    const auto reference = bench::run_program(
        QPDF, {pdf.string(), "--pages", ".", "1-" + std::to_string(count), "--", "--split-pages", (out / "%d.pdf").string()},
        folder / "qpdf.txt");
    print_run("qpdf --split-pages of the same pages", reference,
              reference.seconds > 0 ? "split takes " + std::to_string(run.seconds / reference.seconds).substr(0, 5) +
                                          " x as long"
                                    : "");
    fs::remove_all(out);
}

// Organize keeping page 1 of `input`, in a process of its own.
bench::ProgramRun organize_first_page(const fs::path& input, const fs::path& folder) {
    const fs::path output = folder / "organized.pdf";
    fs::remove(output);
    auto run = bench::in_child([&] {
        auto organized = within_memory_budget([&] { return organize_pages(input, output, {1}, {}, std::nullopt); });
        if (!organized) std::fprintf(stderr, "organize: %s\n", organized.error().c_str());
        return organized ? 0 : 1;
    });
    fs::remove(output);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path pdf = "/usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf";
    std::uint32_t parts = 0;
    bool check = false;
    std::set<std::string> only;
    fs::path folder = fs::temp_directory_path() / "quorvel-bench-split-organize";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (arg == "--check") {
            check = true;
        } else if (arg == "--pdf" && has_next) {
            pdf = argv[++i];
        } else if (arg == "--parts" && has_next) {
            parts = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        } else if (arg == "--only" && has_next) {
            std::stringstream rows(argv[++i]);
            for (std::string row; std::getline(rows, row, ',');) only.insert(row);
        } else {
            folder = arg;
        }
    }
    fs::create_directories(folder);
    auto wanted = [&](const std::string& row) { return only.empty() || only.contains(row); };

    const fs::path links = folder / "link-listed-10000-chain-10000.pdf";
    const fs::path outline = folder / "outline-20000-chain-10000.pdf";
    const fs::path threads = folder / "threads-10000-ring-10000.pdf";
    const fs::path fields = folder / "field-tree-50000.pdf";
    bench::make_once(links, [](const fs::path& p) { return test::write_shared_action_chain_pdf(p, 10000, 10000), true; });
    bench::make_once(outline, [](const fs::path& p) { return test::write_shared_outline_action_pdf(p, 20000, 10000), true; });
    bench::make_once(threads, [](const fs::path& p) { return test::write_shared_bead_ring_pdf(p, 10000, 10000), true; });
    bench::make_once(fields, [](const fs::path& p) { return test::write_deep_field_tree_pdf(p, 50000, 2), true; });

    std::printf("%-60s %5s %9s %9s\n", "work", "exit", "seconds", "peak MiB");
    if (wanted("split")) split_every_page(pdf, parts, check, folder);
    for (auto [row, input, what] : {std::tuple{"links", links, "a link listed 10,000 times, 10,000 actions"},
                                    {"outline", outline, "20,000 outline entries, 10,000 actions"},
                                    {"threads", threads, "10,000 threads, one ring of 10,000 beads"},
                                    {"fields", fields, "a field tree 50,000 levels deep"}})
        if (wanted(row))
            print_run(std::string("organize page 1: ") + what, organize_first_page(input, folder),
                      std::to_string(fs::file_size(input) / 1024) + " KB");
    if (wanted("fields")) {
        const fs::path out = folder / "field-parts";
        fs::remove_all(out);
        const auto run = bench::in_child([&] {
            auto written =
                within_memory_budget([&] { return split_document(fields, out, {{1}, {2}}, std::nullopt); });
            if (!written) std::fprintf(stderr, "split: %s\n", written.error().c_str());
            return written ? 0 : 1;
        });
        print_run("split pages 1 and 2: a field tree 50,000 levels deep", run);
        fs::remove_all(out);
    }
    return 0;
}
