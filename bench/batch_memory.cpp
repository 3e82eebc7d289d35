// Not a test: what the process holds while a batch of large files runs through
// the desktop back-end, beside what the memory budgets counted. Each row runs
// the batch in a process of its own, placed in a memory control group of its
// own (version 1, as root) whose limit halves into the shared ceiling, and
// prints the files done, time, resident peak, counted peak and each file's
// outcome:
//
//   manuals   8 copies of source2e, source3, glossaries-extra-manual and
//             pgfplots joined page by page (4,454 pages, 68 MB), 4 GiB group
//   bombs     4 files of 8 object streams of 15.7 million integers each
//             (254 KB) padded with 40 MB of junk each, so that each one's
//             budget is the ceiling, 8 GiB group
//   bomb      one such padded bomb alone, by the console program (or the one
//             given), without a group: its resident peak beside its budget
//
//   bench-batch-memory [--program PATH] [--manuals DIR] [--only ROW,...] [--count N] [--group GiB]
//                      [--no-group] [folder]
//
// --count sets the files of the batch rows, --group the limit of their group
// (both rows), --no-group runs them without one (a laptop: the ceiling is
// half the machine's memory). A batch row whose group cannot be made runs
// without one and says so. Generated files are kept in the folder and used
// again by later runs.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "HostileDocuments.h"
#include "JoinedManual.h"
#include "MadeFiles.h"
#include "Memory.h"
#include "MemoryBudget.h"
#include "ProgramRun.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30;

// `pdf` with `junk` bytes of comment before its last cross-reference section,
// which the trailer's offset then points past: the objects stay where their
// entries say, and the file's size buys its budget.
std::string padded(std::string pdf, std::size_t junk) {
    const std::size_t keyword = pdf.rfind("startxref\n");
    const std::size_t offset = std::stoul(pdf.substr(keyword + 10));
    std::string comment = "%" + std::string(junk, 'j') + "\n";
    pdf.insert(offset, comment);
    const std::size_t moved = keyword + comment.size() + 10;
    return pdf.substr(0, moved) + std::to_string(offset + comment.size()) + "\n%%EOF\n";
}

// The memory control group (version 1) that holds this process, under which
// groups of the bench's own are made; empty when there is none.
fs::path own_memory_group() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::stringstream controllers(line.substr(first + 1, second - first - 1));
        for (std::string name; std::getline(controllers, name, ',');)
            if (name == "memory") return fs::path("/sys/fs/cgroup/memory") / line.substr(second + 1).substr(1);
    }
    return {};
}

bool write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A group of `limit` bytes that this process joins, removed when it goes
// (once whatever joined it has ended).
struct MemoryGroup {
    fs::path path;
    explicit MemoryGroup(std::uint64_t limit) {
        const fs::path parent = own_memory_group();
        if (parent.empty() || limit == 0) return;
        path = parent / ("quorvel-bench-" + std::to_string(::getpid()));
        std::error_code error;
        if (!fs::create_directory(path, error) || !write_text(path / "memory.limit_in_bytes", std::to_string(limit))) {
            fs::remove(path, error);
            path.clear();
        }
    }
    ~MemoryGroup() {
        if (path.empty()) return;
        // The children that joined it have ended; this process goes back to its own.
        write_text(path.parent_path() / "cgroup.procs", std::to_string(::getpid()));
        ::rmdir(path.c_str());
    }
    bool join() const { return !path.empty() && write_text(path / "cgroup.procs", std::to_string(::getpid())); }
};

struct BatchOutcome {
    std::uint64_t counted = 0;  // bytes
    std::string outcomes = "none: the process was ended";
};

// The batch of `paths` through the desktop back-end in a process of its own,
// in a group of `limit` bytes (none for 0); prints its line.
void batch_row(const char* name, const std::vector<std::string>& paths, std::uint64_t limit, const fs::path& folder) {
    const fs::path answer = folder / "batch-answer.txt", out = folder / "batch-out";
    fs::remove(answer);
    fs::remove_all(out);
    MemoryGroup group(limit);
    // The counted peak as it grows, where the parent still reads it when the
    // child was killed.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* counted = new (shared) std::atomic<std::uint64_t>(0);
    const bench::ProgramRun run = bench::in_child([&] {
        if (limit && !group.join()) return 3;
        // The ceiling follows the group the process is in now.
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        set_shared_memory_ceiling(
            memory_ceiling_for(static_cast<std::uint64_t>(pages) * page, control_group_memory_limit()));
        bench::BenchBackEnd back_end;
        std::future<bench::BatchReply> reply = bench::start_batch(back_end, paths, out);
        while (reply.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            counted->store(shared_memory_peak());
        counted->store(shared_memory_peak());
        std::ofstream(answer) << bench::batch_outcomes(reply.get()) << "\n";
        return 0;
    });
    BatchOutcome outcome;
    outcome.counted = counted->load();
    ::munmap(shared, sizeof(std::atomic<std::uint64_t>));
    if (std::ifstream in(answer); in) std::getline(in, outcome.outcomes);
    std::size_t done = 0;
    if (fs::exists(out))
        for (const auto& entry : fs::directory_iterator(out)) done += entry.path().extension() == ".pdf";
    const std::string where = limit == 0              ? "no group"
                              : group.path.empty()    ? "no group (cannot make one)"
                                                      : std::to_string(limit / GiB) + " GiB group";
    std::printf("%-7s %2zu/%-2zu %-26s exit %3d %7.1f s  resident %7.1f MiB  counted %7.1f MiB  %s\n", name, done,
                paths.size(), where.c_str(), run.status, run.seconds, run.peak_mib,
                static_cast<double>(outcome.counted) / MiB, outcome.outcomes.c_str());
    std::fflush(stdout);
    fs::remove(answer);
    fs::remove_all(out);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path manuals = "/usr/share/doc/texlive-doc";
    std::set<std::string> only;
    int count = 0;
    double group_gib = 0;
    bool grouped = true;
    const bench::BenchArguments arguments = bench::bench_arguments(
        argc, argv, "quorvel-bench-batch-memory", [&](const std::string& arg, const char* next) {
            if (arg == "--no-group") {
                grouped = false;
                return 1;
            }
            if (!next) return 0;
            if (arg == "--manuals") manuals = next;
            else if (arg == "--count") count = std::stoi(next);
            else if (arg == "--group") group_gib = std::stod(next);
            else if (arg == "--only") only = bench::comma_list(next);
            else return 0;
            return 2;
        });
    const fs::path& folder = arguments.folder;
    auto wanted = [&](const char* row) { return only.empty() || only.contains(row); };
    auto limit = [&](double default_gib) {
        return grouped ? static_cast<std::uint64_t>((group_gib > 0 ? group_gib : default_gib) * GiB) : 0;
    };
    std::printf("program (bomb row): %s\n", arguments.program.c_str());
    if (wanted("manuals")) {
        const auto parts = bench::joined_manual_parts(manuals);
        const auto missing = std::ranges::find_if(parts, [](const fs::path& p) { return !fs::exists(p); });
        if (missing != parts.end()) {
            std::printf("manuals skipped: %s is missing\n", missing->c_str());
        } else {
            const fs::path joined = folder / "joined.pdf";
            bench::make_joined_manual(joined, parts);
            batch_row("manuals", std::vector<std::string>(count > 0 ? count : 8, joined.string()), limit(4), folder);
        }
    }
    const fs::path bomb = folder / "integers-8x30m-padded.pdf";
    if (wanted("bombs") || wanted("bomb"))
        bench::make_once(bomb, [] {
            return padded(test::many_values_in_object_streams(15'700'000, "0 ", 8), 40'000'000);
        });
    if (wanted("bombs"))
        batch_row("bombs", std::vector<std::string>(count > 0 ? count : 4, bomb.string()), limit(8), folder);
    if (wanted("bomb")) {
        const fs::path err = folder / "stderr.txt", out = folder / "out.pdf";
        const bench::ProgramRun run =
            bench::run_program(arguments.program, {"compress", bomb.string(), out.string()}, err, {0, 600});
        const double budget =
            static_cast<double>(std::min(memory_budget_for(fs::file_size(bomb)), shared_memory_ceiling())) / MiB;
        std::printf("bomb    console, no group  exit %3d %7.1f s  resident %7.1f MiB  budget %7.1f MiB (x1.15 + 64: "
                    "%.1f)  %s\n",
                    run.status, run.seconds, run.peak_mib, budget, budget * 1.15 + 64, run.said.c_str());
        fs::remove(err);
        fs::remove(out);
    }
    return 0;
}
