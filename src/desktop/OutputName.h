#pragma once
// File names for the single outputs of the tools and the diagnostics export.
#include <filesystem>
#include <string>

namespace quorvel::desktop {

// The requested name when nothing is there, else "{stem}-{N}.{ext}" for the
// first free N from 2 to 9999, else "{stem}-new.{ext}" untested. A link takes
// its name even when its target is gone; it is never followed. A stem or
// extension that is missing or not UTF-8 reads "output" or "pdf". Nothing is
// reserved: a name is free at the moment of the test only.
std::filesystem::path unique_output_path(const std::filesystem::path& folder, const std::string& requested_name);

}  // namespace quorvel::desktop
