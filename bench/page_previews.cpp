// Page previews of a 200-page scanned document: time per page at the desktop's
// default limit (80) and at the 200-page maximum.
// Usage: build/bin/bench-page-previews [folder for the generated PDF]
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "JPEG.h"
#include "PagePreview.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::create_directories(folder);
    const fs::path pdf = folder / "quorvel-bench-previews.pdf";

    // Letter pages scanned at 200 DPI: a grey JPEG each, every page its own image object.
    PdfFactory factory;
    PixelImage scan = text_scan_like(1700, 2200, true);
    for (int page = 0; page < 200; ++page)
        factory.add_image_page(factory.add_image(scan, ImageEncoding::DCT, 75), 612, 792);
    factory.save(pdf);
    std::printf("input: 200 pages, %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(pdf)));

    for (std::uint64_t limit : {80, 200}) {
        auto start = std::chrono::steady_clock::now();
        auto previews = page_previews(pdf, std::nullopt, limit);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!previews) {
            std::fprintf(stderr, "%s\n", previews.error().c_str());
            return 1;
        }
        std::size_t pictures = 0;
        for (auto& p : *previews) pictures += p.image_data_url.has_value();
        std::printf("limit %3ju: %zu previews (%zu with a picture) in %.2f s, %.1f ms per page\n",
                    static_cast<std::uintmax_t>(limit), previews->size(), pictures, seconds,
                    1000 * seconds / static_cast<double>(previews->size()));
    }
    fs::remove(pdf);
}
