#pragma once
// Compression down to a size the user names: a ladder of settings from the
// gentlest to the strongest, stopping at the first result that fits.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Compression.h"
#include "Result.h"
#include "Save.h"

namespace quorvel {

inline constexpr std::array<CompressionSettings, 5> TARGET_CANDIDATES{{
    {220, 88, false, false},
    {180, 80, true, false},
    {150, 72, true, true},
    {120, 62, true, true},
    {96, 50, true, true},
}};

// "report-target.pdf" -> "report-target.target-{index}.part".
std::filesystem::path target_candidate_path(const std::filesystem::path& output, std::size_t index);

// The stats of the delivered result: the first candidate that fits the target,
// else the smallest. Candidates are created exclusively, with the input's
// permission bits, and written through their own descriptors, so a file that
// merely has a candidate's name (or a link put in a candidate's place) is
// neither written, nor removed, nor delivered. `engine`, when given, runs each
// candidate; else the engine does, on the input opened once, learning what no
// setting changes (the drawn sizes, what comes of each image) with the first
// candidate and taking it as known in the others.
Result<CompressionStats> compress_to_target(const std::filesystem::path& input, const std::filesystem::path& output,
                                            std::uint64_t target_bytes, const std::optional<std::string>& password,
                                            bool preserve_encryption,
                                            ExistingOutput existing = ExistingOutput::Replace,
                                            const CompressionEngine& engine = {});

}  // namespace quorvel
