// Not a test: the console program on images built to take long or much
// memory: a 12000 x 12000 progressive grey JPEG of 10,000 scans of a few
// hundred bytes each (compressed on a page, and turned into a PDF by
// `images`), a 10000 x 10000 progressive colour photo of some 15 MB, a
// 10300 x 10300 Flate RGB image drawn small (318 MB of pixels in some 10 MB),
// and a 20000 x 20000 progressive grey JPEG of the usual six scans (0.8 MB).
// Each run takes the program (the one built here, or another given, e.g. an
// older build for comparison) in a process of its own, capped at 8 GiB of
// address space and three minutes, and prints the exit status, time, peak
// memory, whether the page's image was kept as it was, and what it said.
// Last, four copies of the JPEG of many scans on a page, then of the photo,
// go through the desktop back-end as one batch, cancelled a second after it
// starts.
//
//   bench-image-limits [--program PATH] [--no-batch] [folder]
//
// The generated files (some 30 MB, a minute or two to make) are kept in the
// folder and used again by later runs.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "BenchBatch.h"
#include "HostileDocuments.h"
#include "LargeImages.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

struct Input {
    const char* name;
    std::string file;
    std::function<std::string()> make;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments = bench::bench_arguments(argc, argv, "quorvel-bench-image-limits");
    const std::string& program = arguments.program;
    const fs::path& folder = arguments.folder;
    auto at = [&](const char* name) { return (folder / name).string(); };
    const auto scans = [] { return empty_scans_jpeg(12000, 12000, 1, 10000); };
    std::vector<Input> inputs = {
        {"12000 x 12000, 10,000 scans", at("scans.jpg"), scans},
        {"12000 x 12000, 10,000 scans", at("scans.pdf"),
         [&] { return bench::image_page([&](PdfFactory& f) { return f.add_jpeg(scans(), 12000, 12000, true); }, 300); }},
    };
    for (const auto& image : bench::large_images()) inputs.push_back({image.name, at(image.file), image.page});
    for (const auto& input : inputs) bench::make_once(input.file, input.make);
    std::printf("program: %s\n", program.c_str());
    const fs::path output = folder / "out.pdf", err = folder / "stderr.txt";
    for (const auto& input : inputs) {
        const bool pdf = input.file.ends_with(".pdf");
        std::vector<std::string> args = pdf ? std::vector<std::string>{"compress", input.file, output.string()}
                                            : std::vector<std::string>{"images", output.string(), input.file};
        fs::remove(output);
        const bench::ProgramRun run = bench::run_program(program, args, err, {8 * GiB, 180});
        std::string image = "-";
        if (run.status == 0 && pdf) {
            image = page_image_bytes(output)[0] == page_image_bytes(input.file)[0] ? "kept" : "replaced";
        } else if (run.status == 0) {
            image = "written";
        }
        const std::string size = std::to_string(fs::file_size(input.file) / 1024) + " KB";
        std::printf("%-36s %-10s %-8s exit %3d  %6.1f s  peak %7.1f MiB  image %-8s %s\n", input.name, size.c_str(),
                    args[0].c_str(), run.status, run.seconds, run.peak_mib, image.c_str(), run.said.c_str());
        std::fflush(stdout);
    }
    fs::remove(output);
    // A cancel ends a batch within the decoding of an image, the hostile one included.
    if (arguments.batch) {
        bench::cancelled_batch(inputs[1].name, inputs[1].file, folder);
        bench::cancelled_batch(inputs[2].name, inputs[2].file, folder);
    }
    return 0;
}
