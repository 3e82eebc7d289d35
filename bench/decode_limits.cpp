// Not a test: work whose cost the bytes of a file do not tell. 40 pages, each
// a JPEG of 3.4 KB whose header claims 9000 x 9000 pixels: compressed and its
// scans exported by the console program (the one built here, or another
// given, e.g. an older build for comparison), its page previews
// (`pdf_page_previews`) and target size (`compress_pdf_to_target`) through
// the desktop back-end of this build. Then one page whose content inflates to
// 400 MiB of nested arrays, with 5 MB of junk: compressed by the console
// program and brought to a target size by the back-end, and the ratio of the
// two times. Each run takes a process of its own, capped at five minutes;
// prints exit status, time, peak memory and what came out.
//
//   bench-decode-limits [--program PATH] [folder]
//
// The generated files are kept in the folder and used again by later runs.
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "CommandDispatcher.h"
#include "HostileDocuments.h"
#include "JobControl.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr unsigned CAP_SECONDS = 300;

std::string claimed_jpeg_pages() {
    const std::string jpeg = test::jpeg_claiming(9000, 9000, 3400);
    test::PdfFactory factory;
    for (int page = 0; page < 40; ++page) factory.add_image_page(factory.add_jpeg(jpeg, 9000, 9000, false), 612, 792);
    return factory.bytes();
}

void print(const char* file, const char* work, const bench::ProgramRun& run, const std::string& outcome) {
    std::printf("%-14s %-14s exit %3d  %7.1f s  peak %7.1f MiB  %s\n", file, work, run.status, run.seconds,
                run.peak_mib, outcome.c_str());
    std::fflush(stdout);
}

bench::ProgramRun console(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
    return bench::run_program(program, args, folder / "stderr.txt", {0, CAP_SECONDS});
}

// A command of the desktop back-end in a process of its own; its answer, or
// what refused it, in one line.
bench::ProgramRun back_end(const char* command, const desktop::Json& args, const fs::path& folder,
                           std::string& said,
                           const std::function<std::string(const desktop::Json&)>& describe) {
    const fs::path answer = folder / "answer.txt";
    bench::ProgramRun run = bench::in_child([&] {
        ::alarm(CAP_SECONDS);
        desktop::JobControl jobs;
        desktop::QuietShell shell;
        std::expected<desktop::Json, desktop::Json> reply = std::unexpected(desktop::Json("no reply"));
        // A synchronous command answers within the call.
        desktop::dispatch_command({command, args}, [&](auto given) { reply = std::move(given); }, shell, jobs);
        std::ofstream(answer) << (reply ? describe(*reply) : "refused: " + reply.error().dump());
        return reply ? 0 : 1;
    });
    said = bench::first_line(answer);
    fs::remove(answer);
    return run;
}

std::string previews_made(const desktop::Json& reply) {
    std::size_t with_picture = 0;
    for (const auto& page : reply)
        if (page["imageDataUrl"].is_string()) ++with_picture;
    return std::to_string(reply.size()) + " previews, " + std::to_string(with_picture) + " with a picture";
}

std::string written(const desktop::Json& reply) {
    const fs::path path = reply.get<std::string>();
    const std::string line = std::to_string(fs::file_size(path) / 1024) + " KB written";
    fs::remove(path);
    return line;
}

std::string scans_written(const bench::ProgramRun& run, const fs::path& folder) {
    std::size_t files = 0;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator(); ++entry)
        ++files;
    fs::remove_all(folder);
    return run.status == 0 ? std::to_string(files) + " PNG files" : run.said;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments = bench::bench_arguments(argc, argv, "quorvel-bench-decode-limits");
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    const fs::path jpegs = folder / "claimed-jpegs.pdf", nested = folder / "nested-arrays.pdf";
    bench::make_once(jpegs, std::function<std::string()>(claimed_jpeg_pages));
    bench::make_once(nested,
                     std::function<std::string()>([] { return test::nested_arrays_page(400ull << 20, 5 << 20); }));
    std::printf("program: %s (desktop back-end: this build)\n%s: %ju KB, %s: %ju KB\n", program.c_str(),
                jpegs.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(jpegs) / 1024),
                nested.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(nested) / 1024));
    const fs::path out = folder / "out.pdf", scans = folder / "scans", targets = folder / "targets";
    auto compressed = [&](const bench::ProgramRun& run) {
        std::error_code error;
        const std::string line = run.status == 0 ? std::to_string(fs::file_size(out, error) / 1024) + " KB written"
                                                 : run.said;
        fs::remove(out);
        return line;
    };
    auto target_args = [&](const fs::path& input) {
        return desktop::Json{{"path", input.string()},
                             {"outputDir", targets.string()},
                             {"targetMb", 0.1},
                             {"preserveEncryption", false}};
    };
    std::string said;

    bench::ProgramRun run = console(program, {"compress", jpegs.string(), out.string()}, folder);
    print("claimed-jpegs", "compress", run, compressed(run));
    run = console(program, {"export-scans", jpegs.string(), scans.string()}, folder);
    print("claimed-jpegs", "export-scans", run, scans_written(run, scans));
    run = back_end("pdf_page_previews", {{"path", jpegs.string()}, {"limit", 200}}, folder, said, previews_made);
    print("claimed-jpegs", "previews", run, said);
    run = back_end("compress_pdf_to_target", target_args(jpegs), folder, said, written);
    print("claimed-jpegs", "target size", run, said);

    const bench::ProgramRun compress = console(program, {"compress", nested.string(), out.string()}, folder);
    print("nested-arrays", "compress", compress, compressed(compress));
    run = back_end("compress_pdf_to_target", target_args(nested), folder, said, written);
    print("nested-arrays", "target size", run, said);
    std::printf("nested-arrays: target size / compress = %.2f\n", run.seconds / compress.seconds);
    fs::remove_all(targets);
    fs::remove(folder / "stderr.txt");
    return 0;
}
