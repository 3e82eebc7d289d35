// Not a test: time and peak memory of the console program's `images` on phone
// photos: N generated 4000 x 3000 JPEGs (100 unless given), noisy enough to
// take 5 to 9 MB each as a phone's do. The program (the one built here, or
// another given, e.g. an older build for comparison) runs in a process of its
// own; the peak is its own.
//
//   bench-images-memory [--program PATH] [--count N] [folder]
//
// The photos are kept in the folder and used again by later runs.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PhonePhotos.h"
#include "ProgramRun.h"

using namespace quorvel;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string program = QUORVEL_CLI;
    fs::path folder = fs::temp_directory_path() / "quorvel-bench-images-memory";
    int count = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) program = argv[++i];
        else if (arg == "--count" && i + 1 < argc) count = std::stoi(argv[++i]);
        else folder = arg;
    }
    fs::create_directories(folder);
    std::vector<std::string> args = {"images", (folder / "out.pdf").string()};
    std::uintmax_t total = 0;
    for (const fs::path& photo : bench::phone_photos(folder, count)) {
        total += fs::file_size(photo);
        args.push_back(photo.string());
    }
    std::printf("program: %s\n", program.c_str());
    std::printf("%d photos of 4000 x 3000, %.1f MB each on average\n", count, total / 1e6 / count);
    fs::remove(folder / "out.pdf");
    const bench::ProgramRun run = bench::run_program(program, args, folder / "stderr.txt");
    const double output = fs::exists(folder / "out.pdf") ? fs::file_size(folder / "out.pdf") / 1e6 : 0;
    std::printf("exit %d  %.1f s  peak %.1f MiB  output %.1f MB  %s\n", run.status, run.seconds, run.peak_mib, output,
                run.said.c_str());
    fs::remove(folder / "out.pdf");
    return 0;
}
