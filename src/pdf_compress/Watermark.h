#pragma once
// A text set diagonally across every page in large light-grey bold type.
#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"
#include "Save.h"

namespace quorvel {

// The text with leading and trailing Unicode white space removed, when what
// remains is 1 to 120 ASCII characters.
Result<std::string> watermark_text(std::string_view text);

Result<void> watermark_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                             std::string_view text, const std::optional<std::string>& password,
                             ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
