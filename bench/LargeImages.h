#pragma once
// Pages holding very large images, for the benches of real work and of image
// limits: a 10000 x 10000 progressive colour photo of some 15 MB, a
// 10300 x 10300 Flate RGB image drawn small (318 MB of pixels in some 10 MB)
// and a 20000 x 20000 progressive grey JPEG of the usual six scans (0.8 MB),
// each alone on a page. Making one holds its pixels whole (a few hundred MB).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostileDocuments.h"
#include "PdfFactory.h"

namespace quorvel::bench {

// A page drawing the image `image` adds, at `points` a side.
inline std::string image_page(const std::function<QPDFObjectHandle(test::PdfFactory&)>& image, double points) {
    test::PdfFactory f;
    f.add_image_page(image(f), points, points);
    return f.bytes();
}

// A photo whose rows repeat in bands of 32: deflate finds each band's rows
// within its window, so 318 MB of pixels take some 10 MB.
inline PixelImage banded_photo(std::uint32_t side) {
    const PixelImage rows = test::photo_like(side, side / 32 + 1);
    PixelImage image{side, side, PixelKind::RGB, std::vector<std::uint8_t>(std::size_t{side} * side * 3)};
    const std::size_t stride = std::size_t{side} * 3;
    for (std::uint32_t y = 0; y < side; ++y)
        std::copy_n(rows.pixels.data() + (y / 32) * stride, stride, image.pixels.data() + y * stride);
    return image;
}

struct LargeImage {
    const char* file;  // its name in a bench's folder, "photo.pdf", "flate.pdf" or "grey.pdf"
    const char* name;  // what it is, in a bench's lines
    std::function<std::string()> page;
};

inline std::vector<LargeImage> large_images() {
    return {
        {"photo.pdf", "10000 x 10000 progressive photo",
         [] {
             // Quality 86 gives the grain of a phone's photo some 15 MB.
             const std::string jpeg = test::progressive_jpeg(test::photo_like(10000, 10000), 0, 86);
             return image_page([&](test::PdfFactory& f) { return f.add_jpeg(jpeg, 10000, 10000, false); }, 600);
         }},
        {"flate.pdf", "10300 x 10300 Flate RGB drawn small",
         [] { return image_page([](test::PdfFactory& f) { return f.add_image(banded_photo(10300)); }, 200); }},
        {"grey.pdf", "20000 x 20000 progressive grey",
         [] {
             return image_page(
                 [](test::PdfFactory& f) {
                     return f.add_jpeg(test::empty_scans_jpeg(20000, 20000, 1, 6), 20000, 20000, true);
                 },
                 600);
         }},
    };
}

}  // namespace quorvel::bench
