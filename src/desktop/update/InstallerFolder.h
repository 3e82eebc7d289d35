#pragma once
// Where downloaded installers live and how they are named: the folder
// "updates" in the program's data folder, "Quorvel-update-{version}.run", and
// the transfer's part file with ".part" added.
#include <filesystem>
#include <string>
#include <string_view>

#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

inline constexpr std::string_view INSTALLER_PREFIX = "Quorvel-update-";
inline constexpr std::string_view INSTALLER_SUFFIX = ".run";

// The shell's data folder (named by the application identifier) and
// "updates"; "unknown path" when the shell knows no data folder.
Result<std::filesystem::path> installer_folder(const Shell& shell);

// Each character kept when it is an ASCII letter, digit, "-" or ".", and
// replaced by one "_" otherwise, however many bytes it takes.
std::string sanitize_version_for_file_name(std::string_view version);

std::string installer_file_name(std::string_view version);

// The installer's name followed by ".part".
std::filesystem::path part_path_of(const std::filesystem::path& installer_path);

}  // namespace quorvel::desktop
