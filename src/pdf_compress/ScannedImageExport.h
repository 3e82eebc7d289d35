#pragma once
// The main image of every page of a scanned PDF, saved as numbered PNG files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

// Writes "{stem}-page-{n}.png" (or "-page-{n}-{k}.png" when taken) into
// `folder` for each page whose largest image decodes directly; returns the
// written paths in page order.
Result<std::vector<std::filesystem::path>> export_scanned_images(const std::filesystem::path& input,
                                                                 const std::filesystem::path& folder,
                                                                 const std::optional<std::string>& password);

}  // namespace quorvel
