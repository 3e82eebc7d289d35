// The size of a one-page split part next to its input: a part must carry its
// own page and what that page needs, not the rest of the document.
// Usage: build/bin/bench-split-part-size <pdf or folder>... [--page N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Split.h"

namespace fs = std::filesystem;

// Measures each input on its own and carries on after a failed one. Exits 0 when all were split, 1
// when at least one was refused, 2 when there was nothing to measure.
int main(int argc, char** argv) {
    std::uint32_t page = 1;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--page" && i + 1 < argc) {
            page = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (fs::is_directory(arg)) {
            // Looks at the folder's own entries only, not its subfolders, and the match is
            // case-sensitive: "a.PDF" is passed over.
            for (auto& entry : fs::directory_iterator(arg))
                if (entry.path().extension() == ".pdf") inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(arg);
        }
    }
    // Also reached when the folders given hold no matching file.
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: bench-split-part-size <pdf or folder>... [--page N]\n");
        return 2;
    }
    // Directory order is unspecified; sorting keeps the rows comparable between runs.
    std::sort(inputs.begin(), inputs.end());
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-split-" + std::to_string(::getpid()));
    std::printf("%-40s %12s %12s %7s %8s\n", "input", "bytes", "part bytes", "part %", "seconds");
    int status = 0;
    for (auto& input : inputs) {
        const auto start = std::chrono::steady_clock::now();
        // One range holding one page, so one part is expected back.
        auto parts = quorvel::split_document(input, folder, {{page}}, std::nullopt);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto bytes = fs::file_size(input);
        if (!parts) {
            std::printf("%-40s %12ju %s\n", input.filename().c_str(), static_cast<std::uintmax_t>(bytes),
                        parts.error().c_str());
            status = 1;
            continue;
        }
        const auto part_bytes = fs::file_size(parts->front());
        // The 100.0 makes the division floating-point: 50,000 of 2,000,000 bytes prints 2.5%.
        std::printf("%-40s %12ju %12ju %6.1f%% %8.2f\n", input.filename().c_str(), static_cast<std::uintmax_t>(bytes),
                    static_cast<std::uintmax_t>(part_bytes), 100.0 * part_bytes / bytes, seconds);
        // Removed at once, so parts don't pile up over a long list of inputs.
        fs::remove(parts->front());
    }
    // With an error code, a failed cleanup neither throws nor changes the exit status.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
