// Not a test: one large image drawn on many pages. Scan export of 20 pages
// that share one 9000 x 9000 Flate image, by the console program (the one
// built here, or another given, e.g. an older build for comparison), and the
// desktop back-end's page previews (`pdf_page_previews`, limit 200) of 200
// pages sharing it. Each runs in a process of its own; prints time, peak
// memory and what came out. The image is a text scan in colour, which Flate
// packs into a few megabytes as a file handed to a user would be; with
// --photo, a photo-like one (about 200 MB a file, a minute to make). Last,
// four copies of the 20 pages go through the desktop back-end as one batch,
// cancelled a second after it starts.
//
//   bench-shared-images [--program PATH] [--photo] [--no-previews] [--no-batch] [folder]
//
// The generated files are kept in the folder and used again by later runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "CommandDispatcher.h"
#include "FileSystem.h"
#include "JobControl.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t SIDE = 9000;

// `pages` pages drawing one RGB image, made in a process of their own so
// that this one stays small.
void make_shared_image_pdf(const fs::path& path, int pages, bool photo) {
    bench::make_once(path, [&](const fs::path& partial) {
        test::PdfFactory factory;
        QPDFObjectHandle image = factory.add_image(
            photo ? test::photo_like(SIDE, SIDE) : test::text_scan_like(SIDE, SIDE, false), test::ImageEncoding::Flate);
        for (int page = 0; page < pages; ++page) factory.add_image_page(image, 612, 792);
        factory.save(partial);
        return true;
    });
}

void export_scans(const std::string& program, const fs::path& pdf, const fs::path& folder) {
    const fs::path out = folder / "scans";
    fs::remove_all(out);
    const bench::ProgramRun run =
        bench::run_program(program, {"export-scans", pdf.string(), out.string()}, folder / "stderr.txt");
    std::set<std::string> contents;
    std::uintmax_t files = 0, bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(out, error)) {
        ++files;
        bytes += entry.file_size();
        contents.insert(read_file(entry.path()).value_or(""));
    }
    std::printf("export-scans, 20 pages        exit %3d  %7.1f s  peak %7.1f MiB  %ju PNG files (%zu distinct), %.1f MB"
                "  %s\n",
                run.status, run.seconds, run.peak_mib, files, contents.size(), bytes / 1e6, run.said.c_str());
    std::fflush(stdout);
    fs::remove_all(out);
    fs::remove(folder / "stderr.txt");
}

void previews(const fs::path& pdf, const fs::path& folder) {
    const fs::path said = folder / "previews.txt";
    const bench::ProgramRun run = bench::in_child([&] {
        desktop::JobControl jobs;
        desktop::QuietShell shell;
        std::expected<desktop::Json, desktop::Json> reply = std::unexpected(desktop::Json("no reply"));
        // A synchronous command answers within the call.
        const desktop::Json args = {{"path", pdf.string()}, {"limit", 200}};
        desktop::dispatch_command({"pdf_page_previews", args}, [&](auto answer) { reply = std::move(answer); }, shell,
                                  jobs);
        std::ofstream out(said);
        if (!reply) {
            out << "refused: " << reply.error().dump();
            return 1;
        }
        std::set<std::string> pictures;
        std::size_t with_picture = 0;
        for (const auto& page : *reply)
            if (page["imageDataUrl"].is_string()) ++with_picture, pictures.insert(page["imageDataUrl"]);
        out << reply->size() << " previews, " << with_picture << " with a picture (" << pictures.size()
            << " distinct)";
        return 0;
    });
    std::ifstream in(said);
    std::string line;
    std::getline(in, line);
    std::printf("pdf_page_previews, 200 pages  exit %3d  %7.1f s  peak %7.1f MiB  %s\n", run.status, run.seconds,
                run.peak_mib, line.c_str());
    fs::remove(said);
}

}  // namespace

int main(int argc, char** argv) {
    bool with_previews = true, photo = false;
    const bench::BenchArguments arguments = bench::bench_arguments(
        argc, argv, "quorvel-bench-shared-images", [&](const std::string& arg, const char*) {
            if (arg == "--no-previews") with_previews = false;
            else if (arg == "--photo") photo = true;
            else return 0;
            return 1;
        });
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    const std::string kind = photo ? "photo" : "scan";
    const fs::path twenty = folder / ("shared-20-" + kind + ".pdf"), two_hundred = folder / ("shared-200-" + kind + ".pdf");
    make_shared_image_pdf(twenty, 20, photo);
    if (with_previews) make_shared_image_pdf(two_hundred, 200, photo);
    std::printf("program: %s\nimage: %u x %u RGB %s, Flate; input %.1f MB\n", program.c_str(), SIDE, SIDE,
                kind.c_str(), fs::file_size(twenty) / 1e6);
    export_scans(program, twenty, folder);
    if (with_previews) previews(two_hundred, folder);
    if (arguments.batch) bench::cancelled_batch("20 pages sharing the image", twenty.string(), folder);
    return 0;
}
