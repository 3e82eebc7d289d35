#pragma once
// Phone photos for benches: generated 4000 x 3000 JPEGs, noisy enough to take
// 5 to 9 MB each as a phone's do. They are kept in a folder and used again by
// later runs.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "JPEG.h"
#include "MadeFiles.h"
#include "PdfFactory.h"

namespace quorvel::bench {

// A smooth photo under grain strong enough that a phone's quality keeps it.
inline std::string phone_photo(std::uint32_t seed) {
    PixelImage photo = test::photo_like(4000, 3000, seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-5, 5);
    for (auto& sample : photo.pixels) sample = static_cast<std::uint8_t>(std::clamp(sample + grain(random), 0, 255));
    return *encode_jpeg(photo, 90);
}

// photo-1.jpg to photo-`count`.jpg in `folder`, made where missing.
inline std::vector<std::filesystem::path> phone_photos(const std::filesystem::path& folder, int count) {
    std::vector<std::filesystem::path> photos;
    for (int i = 1; i <= count; ++i) {
        const auto photo = folder / ("photo-" + std::to_string(i) + ".jpg");
        make_once(photo, [i] { return phone_photo(static_cast<std::uint32_t>(i)); });
        photos.push_back(photo);
    }
    return photos;
}

}  // namespace quorvel::bench
