// Not a test: real work that a memory budget must never refuse. Each row runs
// in a process of its own and prints exit status, time, peak memory and
// whether the output kept every page (counted with `qpdf --show-npages`):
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
//   images     `images` of 100 phone photos (4000 x 3000, about 8 MB each)
//
//   bench-real-work-memory [--program PATH] [--manuals DIR] [--only ROW] [folder]
//
// The console program is the one built here unless given (an older build for
// comparison); the merge runs this build's back-end. The manuals come from
// Debian's texlive doc packages (DIR, /usr/share/doc/texlive-doc unless
// given); a row whose files are missing is skipped and says so. Generated
// files (about 1 GB, some minutes to make) are kept in the folder and used
// again by later runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "CommandDispatcher.h"
#include "Filter.h"
#include "JobControl.h"
#include "Memory.h"
#include "PdfFactory.h"
#include "PhonePhotos.h"
#include "ProgramRun.h"
#include "QuietShell.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// Rows of pixels made one at a time, so that no image is held whole.
using RowMaker = std::function<void(std::uint32_t y, std::uint8_t* row)>;

// A progressive JPEG written straight to `path`.
void write_progressive_jpeg(const fs::path& path, std::uint32_t width, std::uint32_t height, int components,
                            int quality, const RowMaker& make_row) {
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Grey: all of DC, then all of AC, so that a flat block costs about a bit.
    static const jpeg_scan_info grey_scans[] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    if (components == 1) {
        c.scan_info = grey_scans;
        c.num_scans = 2;
    } else {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * components);
    while (c.next_scanline < c.image_height) {
        make_row(c.next_scanline, row.data());
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

// One page drawing one image at `drawn` x `drawn` points.
void write_image_page(const fs::path& path, std::uint32_t width, std::uint32_t height, bool grey,
                      const std::string& filter, const std::string& data, int drawn) {
    const std::string content = "q " + std::to_string(drawn) + " 0 0 " + std::to_string(drawn) + " 36 36 cm /Im0 Do Q";
    std::ofstream(path, std::ios::binary) << test::handmade_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
            " /BitsPerComponent 8 /ColorSpace " + (grey ? "/DeviceGray" : "/DeviceRGB") + " /Filter " + filter +
            " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A smooth value between 28 and 228 across the image.
std::uint8_t wave(double fx, double fy, double phase) {
    return static_cast<std::uint8_t>(128 + 100 * std::sin(fx * 6.3 + phase) * std::cos(fy * 5.1 - phase));
}

// A photograph: smooth colour under fine grain.
void write_photo_page(const fs::path& path) {
    constexpr std::uint32_t side = 10000;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> grain(-13, 13);
    const fs::path jpeg = path.string() + ".jpg";
    write_progressive_jpeg(jpeg, side, side, 3, 85, [&](std::uint32_t y, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < side; ++x)
            for (int k = 0; k < 3; ++k)
                row[x * 3 + k] = static_cast<std::uint8_t>(
                    std::clamp(wave(double(x) / side, double(y) / side, k) + grain(random), 0, 255));
    });
    write_image_page(path, side, side, false, "/DCTDecode", read_file(jpeg), 540);
    fs::remove(jpeg);
}

// A drawing stored losslessly: flat colour bands with a speck in every few
// pixels, about 3 % of its decoded size once deflated.
void write_flate_page(const fs::path& path) {
    constexpr std::uint32_t side = 10300;
    std::mt19937 random(2);
    std::uniform_int_distribution<int> speck(0, 255);
    std::string pixels(std::size_t{side} * side * 3, '\0');
    for (std::uint32_t y = 0; y < side; ++y) {
        char* row = pixels.data() + std::size_t{y} * side * 3;
        for (std::uint32_t x = 0; x < side; ++x)
            for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<char>(wave(x / 64 / 161.0, y / 64 / 161.0, k));
        for (std::uint32_t x = speck(random) % 60; x < side; x += 60) row[x * 3] = static_cast<char>(speck(random));
    }
    write_image_page(path, side, side, false, "/FlateDecode", *deflate(pixels, 6), 144);
}

// A grey picture of flat tiles, which JPEG stores in a bit or so a block.
void write_grey_page(const fs::path& path) {
    constexpr std::uint32_t side = 20000;
    const fs::path jpeg = path.string() + ".jpg";
    write_progressive_jpeg(jpeg, side, side, 1, 50, [&](std::uint32_t y, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < side; ++x) row[x] = wave(double(x / 128) / 156, double(y / 128) / 156, 0);
    });
    write_image_page(path, side, side, true, "/DCTDecode", read_file(jpeg), 540);
    fs::remove(jpeg);
}

// The page count of a PDF by qpdf; -1 when it cannot tell.
long pages_of(const fs::path& pdf) {
    if (!fs::exists(pdf)) return -1;
    const std::string command = "qpdf --show-npages '" + pdf.string() + "' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    long pages = -1;
    if (std::fscanf(out, "%ld", &pages) != 1) pages = -1;
    ::pclose(out);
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
    const char* name;
    std::vector<fs::path> real;     // the row is skipped when one of them is missing
    fs::path made;                  // the generated input, made when missing
    std::function<void()> make;
    std::vector<fs::path> inputs;   // what the work reads: its size, and the pages to keep (an image makes one)
    std::vector<std::string> args;  // the console program's, or merge_pdfs' paths for the back-end
    bool desktop = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--desktop-merge") == 0) {
        tune_allocator_for_images();  // as the desktop program does
        return desktop_merge(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
    }
    std::string program = QUORVEL_CLI, only;
    fs::path manuals = "/usr/share/doc/texlive-doc";
    fs::path folder = fs::temp_directory_path() / "quorvel-bench-real-work";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) program = argv[++i];
        else if (arg == "--manuals" && i + 1 < argc) manuals = argv[++i];
        else if (arg == "--only" && i + 1 < argc) only = argv[++i];
        else folder = arg;
    }
    fs::create_directories(folder);
    const fs::path source2e = manuals / "latex/base/source2e.pdf", source3 = manuals / "latex/l3kernel/source3.pdf",
                   glossaries = manuals / "latex/glossaries-extra/glossaries-extra-manual.pdf",
                   pgfplots = manuals / "latex/pgfplots/pgfplots.pdf";
    const fs::path joined = folder / "joined.pdf", out = folder / "out.pdf", merged = folder / "merged";
    auto at = [&](const char* name) { return folder / name; };
    auto compress = [&](const fs::path& input) {
        return std::vector<std::string>{"compress", input.string(), out.string(), "balanced"};
    };
    std::vector<fs::path> photos;
    std::vector<std::string> images = {"images", out.string()};
    for (int i = 1; i <= 100; ++i) {
        photos.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        images.push_back(photos.back().string());
    }
    const std::vector<Row> rows = {
        {"merge", {source3, glossaries}, {}, {}, {source3, glossaries}, {source3.string(), glossaries.string()}, true},
        {"joined",
         {source2e, source3, glossaries, pgfplots},
         joined,
         [&] {
             const std::string command = "qpdf --empty --pages '" + source2e.string() + "' '" + source3.string() +
                                         "' '" + glossaries.string() + "' '" + pgfplots.string() + "' -- '" +
                                         joined.string() + "' 2>/dev/null";
             // qpdf's exit status 3 means warnings only.
             if (const int status = std::system(command.c_str()); status != 0 && WEXITSTATUS(status) != 3)
                 std::fprintf(stderr, "qpdf failed: %s\n", command.c_str());
         },
         {joined},
         compress(joined)},
        {"photo", {}, at("photo.pdf"), [&] { write_photo_page(at("photo.pdf")); }, {at("photo.pdf")},
         compress(at("photo.pdf"))},
        {"flate", {}, at("flate.pdf"), [&] { write_flate_page(at("flate.pdf")); }, {at("flate.pdf")},
         compress(at("flate.pdf"))},
        {"grey", {}, at("grey.pdf"), [&] { write_grey_page(at("grey.pdf")); }, {at("grey.pdf")},
         compress(at("grey.pdf"))},
        {"images", {}, photos.back(), [&] { bench::phone_photos(folder, 100); }, photos, images},
    };
    std::printf("program: %s\n", program.c_str());
    std::printf("%-7s %9s %5s %8s %10s  %-13s %s\n", "row", "input MB", "exit", "seconds", "peak MiB", "pages kept",
                "said");
    for (const auto& row : rows) {
        if (!only.empty() && only != row.name) continue;
        const auto missing = std::ranges::find_if(row.real, [](const fs::path& p) { return !fs::exists(p); });
        if (missing != row.real.end()) {
            std::printf("%-7s skipped: %s is missing\n", row.name, missing->c_str());
            continue;
        }
        if (row.make && !fs::exists(row.made)) {
            std::fprintf(stderr, "making %s\n", row.made.c_str());
            row.make();
        }
        double input_mb = 0;
        long expected = 0;
        for (const auto& input : row.inputs) {
            input_mb += static_cast<double>(fs::file_size(input)) / 1e6;
            expected += input.extension() == ".pdf" ? pages_of(input) : 1;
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
        const long kept = pages_of(row.desktop ? merged / "merged.pdf" : out);
        std::printf("%-7s %9.1f %5d %8.1f %10.1f  %5ld / %-5ld %s\n", row.name, input_mb, run.status, run.seconds,
                    run.peak_mib, std::max(kept, 0L), expected, run.said.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(merged);
    fs::remove(out);
    fs::remove(folder / "stderr.txt");
    return 0;
}
