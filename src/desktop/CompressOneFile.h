#pragma once
// One file of a batch, from start to finish: checks, output name, a ".part"
// temporary created exclusively, the engine, and the rename into place.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "AdvancedSettings.h"
#include "FileResult.h"
#include "ReservedOutputs.h"
#include "Services.h"

namespace quorvel::desktop {

// Never fails as a whole: every failure on the way, an exception from a
// library included, becomes a failed result, and the temporary file is gone.
// The file's work runs within a budget of `memory_budget` bytes and more for
// its input. When other work held the shared memory ceiling and so refused
// it, `wait_to_run_alone` (when given) waits until the batch's other files
// have ended theirs, false when cancelled meanwhile, and the engine runs
// again; only its own budget fails the file.
FileResult compress_one_file(const std::string& input_path, const std::filesystem::path& output_folder,
                             const std::string& profile, const std::atomic<bool>& cancel, ReservedOutputs& reserved,
                             const std::optional<AdvancedCompressionSettings>& advanced,
                             const std::optional<std::string>& password, bool preserve_encryption,
                             const CompressionEngine& engine = compress_document,
                             std::uint64_t memory_budget = DOCUMENT_MEMORY_BUDGET,
                             const std::function<bool()>& wait_to_run_alone = {});

}  // namespace quorvel::desktop
