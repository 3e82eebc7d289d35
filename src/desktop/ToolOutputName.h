#pragma once
// The names the tool commands ask for in the chosen folder, before
// `unique_output_path` makes them free.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

namespace quorvel::desktop {

// The input's file stem, or "document" when it has none or it is not UTF-8.
std::string document_stem(const std::filesystem::path& input);

// "{stem}{suffix}": tool_output_name("/in/report.pdf", "-numbered.pdf") is
// "report-numbered.pdf".
std::string tool_output_name(const std::filesystem::path& input, std::string_view suffix);

// The page's own `filename` exactly as sent, or `fallback` when it is absent or
// blank. It must name a file inside the chosen folder: one that holds "/" or
// NUL, or that is "." or "..", is refused.
Result<std::string> chosen_file_name(const std::optional<std::string>& filename, const std::string& fallback);

}  // namespace quorvel::desktop
