#pragma once
// Split: one PDF per page list, named "{stem}-part-{i}.pdf" in a folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

// The written parts in range order. A split that fails part-way removes the
// parts it wrote; a file it did not write is never replaced or removed.
Result<std::vector<std::filesystem::path>> split_document(const std::filesystem::path& input,
                                                          const std::filesystem::path& output_folder,
                                                          const std::vector<std::vector<std::uint32_t>>& ranges,
                                                          const std::optional<std::string>& password);

}  // namespace quorvel
