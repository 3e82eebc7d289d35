#pragma once
// Text stamped on every page in one of the standard 14 fonts: the shared
// work behind page numbers and the watermark.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ContentStream.h"
#include "Result.h"
#include "Save.h"

namespace quorvel {

struct PageStamp {
    std::string font_resource;  // the name the page's Font map gives the font, without slash
    std::string base_font;      // one of the standard 14 fonts, without slash
    // The operations for page `number` (from 1) of `count` pages.
    std::function<std::vector<ContentOperation>(std::size_t number, std::size_t count)> operations;
};

// Opens the input, stamps every page and saves the result to `output`.
Result<void> stamp_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                         const std::optional<std::string>& password, const PageStamp& stamp,
                         ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
