#pragma once
// Page previews: each page's size and a thumbnail of its largest image (for a
// scanned page, the scan itself). Pages are not rendered.
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

struct PagePreview {
    std::uint32_t page = 0;  // from 1
    std::uint32_t width = 0;   // points
    std::uint32_t height = 0;  // points
    std::optional<std::string> image_data_url;  // "data:image/png;base64,..."
};

inline constexpr std::uint64_t MAX_PREVIEW_PAGES = 200;
inline constexpr std::uint32_t DEFAULT_PAGE_WIDTH = 595;
inline constexpr std::uint32_t DEFAULT_PAGE_HEIGHT = 842;
inline constexpr std::uint32_t THUMBNAIL_WIDTH = 220;
inline constexpr std::uint32_t THUMBNAIL_HEIGHT = 280;

// The numeric entries of an array, others skipped.
std::vector<double> read_numeric_entries(QPDFObjectHandle array);

// The first `limit` pages (at least 1, at most 200); fails only when the
// document cannot be opened.
Result<std::vector<PagePreview>> page_previews(const std::filesystem::path& path,
                                               const std::optional<std::string>& password, std::uint64_t limit);

}  // namespace quorvel
