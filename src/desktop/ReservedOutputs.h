#pragma once
// The output names a batch has handed out: "{stem}-compressed.pdf", then
// "{stem}-compressed-2.pdf" up to -9999, skipping names that exist on disk or
// that another file of the same batch already holds.
#include <filesystem>
#include <set>

#include "Guarded.h"
#include "Result.h"

namespace quorvel::desktop {

using ReservedOutputs = Guarded<std::set<std::filesystem::path>>;

// The path without its "." parts and empty ones (repeated or trailing
// separators): the same place written one way. ".." parts stay, since a link
// before them can lead elsewhere; "." when nothing else is left.
std::filesystem::path without_dot_parts(const std::filesystem::path& path);

// Takes the held lock and releases it on every way out. Candidates are built
// and compared on the folder's form without "." parts.
Result<std::filesystem::path> reserve_output_path(ReservedOutputs::Access held, const std::filesystem::path& folder,
                                                  const std::filesystem::path& input);

}  // namespace quorvel::desktop
