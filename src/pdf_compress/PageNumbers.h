#pragma once
// "n / count" near the lower-left corner of every page.
#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"
#include "Save.h"

namespace quorvel {

Result<void> number_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::optional<std::string>& password,
                          ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
