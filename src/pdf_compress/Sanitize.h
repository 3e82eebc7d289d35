#pragma once
// The privacy cleanup: a copy without the document information dictionary,
// metadata streams, private application data, scripts, automatic actions and
// embedded-file lists.
#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"
#include "Save.h"

namespace quorvel {

Result<void> sanitize_document(const std::filesystem::path& input, const std::filesystem::path& output,
                               const std::optional<std::string>& password,
                               ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
