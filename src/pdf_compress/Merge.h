#pragma once
// Merge: the pages of several PDFs, one after another, in one new PDF.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"
#include "Save.h"

namespace quorvel {

// `passwords` holds one optional password per input, by position; inputs past
// its end are opened without one. The output keeps the first input's catalog
// (without outlines) and one flat page tree.
Result<void> merge_documents(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                             const std::vector<std::optional<std::string>>& passwords,
                             ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
