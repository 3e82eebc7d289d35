#pragma once
// The page's open dialog: its options as the page sends them, and the
// case-insensitive name patterns of its filters.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    bool multiple = false;
    bool directory = false;
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
};

Result<OpenDialogOptions> read_open_dialog_options(const Json& args);
// "pdf" -> "*.[pP][dD][fF]": file names match whatever their letter case.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace quorvel::desktop
