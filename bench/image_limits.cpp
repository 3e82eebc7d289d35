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
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchBatch.h"
#include "HostileDocuments.h"
#include "PdfFactory.h"
#include "ProgramRun.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

// A page drawing the image at `points` a side.
std::string one_page(const std::function<QPDFObjectHandle(PdfFactory&)>& image, double points) {
    PdfFactory f;
    f.add_image_page(image(f), points, points);
    return f.bytes();
}

// A photo whose rows repeat in bands of 32: deflate finds each band's rows
// within its window, so 318 MB of pixels take some 10 MB.
PixelImage banded_photo(std::uint32_t side) {
    const PixelImage rows = photo_like(side, side / 32 + 1);
    PixelImage image{side, side, PixelKind::RGB, std::vector<std::uint8_t>(std::size_t{side} * side * 3)};
    const std::size_t stride = std::size_t{side} * 3;
    for (std::uint32_t y = 0; y < side; ++y)
        std::copy_n(rows.pixels.data() + (y / 32) * stride, stride, image.pixels.data() + y * stride);
    return image;
}

struct Input {
    const char* name;
    std::string file;
    std::function<std::string()> make;
};

}  // namespace

int main(int argc, char** argv) {
    std::string program = QUORVEL_CLI;
    fs::path folder = fs::temp_directory_path() / "quorvel-bench-image-limits";
    bool batch = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) program = argv[++i];
        else if (arg == "--no-batch") batch = false;
        else folder = arg;
    }
    fs::create_directories(folder);
    auto at = [&](const char* name) { return (folder / name).string(); };
    const auto scans = [] { return empty_scans_jpeg(12000, 12000, 1, 10000); };
    const std::vector<Input> inputs = {
        {"12000 x 12000, 10,000 scans", at("scans.jpg"), scans},
        {"12000 x 12000, 10,000 scans", at("scans.pdf"),
         [&] { return one_page([&](PdfFactory& f) { return f.add_jpeg(scans(), 12000, 12000, true); }, 300); }},
        {"10000 x 10000 progressive photo", at("photo.pdf"),
         [] {
             // Quality 86 gives the grain of a phone's photo some 15 MB.
             const std::string jpeg = progressive_jpeg(photo_like(10000, 10000), 0, 86);
             return one_page([&](PdfFactory& f) { return f.add_jpeg(jpeg, 10000, 10000, false); }, 600);
         }},
        {"10300 x 10300 Flate RGB drawn small", at("flate.pdf"),
         [] { return one_page([](PdfFactory& f) { return f.add_image(banded_photo(10300)); }, 200); }},
        {"20000 x 20000 progressive grey", at("grey.pdf"),
         [] {
             return one_page(
                 [](PdfFactory& f) { return f.add_jpeg(empty_scans_jpeg(20000, 20000, 1, 6), 20000, 20000, true); },
                 600);
         }},
    };
    for (const auto& input : inputs) {
        if (fs::exists(input.file)) continue;
        std::fprintf(stderr, "making %s\n", input.file.c_str());
        std::ofstream(input.file, std::ios::binary) << input.make();
    }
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
    if (batch) {
        bench::cancelled_batch(inputs[1].name, inputs[1].file, folder);
        bench::cancelled_batch(inputs[2].name, inputs[2].file, folder);
    }
    return 0;
}
