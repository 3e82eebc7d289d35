#pragma once
// The console's "compress" and "watch" commands.
#include <filesystem>
#include <string>

#include "Compression.h"
#include "HeldFile.h"
#include "Result.h"

namespace quorvel::cli {

// Compresses one file with the preset the profile word names and prints the
// summary line.
Result<void> run_compress(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::string& profile, PipeInput pipes = PipeInput::AsTheProgramTakes);

// Every 3 seconds, compresses each PDF of `input_dir` that has nothing of the
// same name in `output_dir` yet. Returns only with an error text.
std::string watch_folder(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                         const std::string& profile);

}  // namespace quorvel::cli
