#pragma once
// One file of a batch, from start to finish: checks, output name, a ".part"
// temporary created exclusively, the engine, and the rename into place.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "AdvancedSettings.h"
#include "FileResult.h"
#include "ReservedOutputs.h"
#include "Services.h"

namespace quorvel::desktop {

// Never fails as a whole: every failure on the way, an exception from a
// library included, becomes a failed result, and the temporary file is gone.
// The file's work runs within `memory_budget`.
FileResult compress_one_file(const std::string& input_path, const std::filesystem::path& output_folder,
                             const std::string& profile, const std::atomic<bool>& cancel, ReservedOutputs& reserved,
                             const std::optional<AdvancedCompressionSettings>& advanced,
                             const std::optional<std::string>& password, bool preserve_encryption,
                             const CompressionEngine& engine = compress_document,
                             std::uint64_t memory_budget = DOCUMENT_MEMORY_BUDGET);

}  // namespace quorvel::desktop
