/*
 * Picks a batch file's output name and records it in the guarded set before the lock is let go, so
 * that two workers cannot be given the same path. Paths are put in one form first, because the set
 * compares them part by part.
 */
#include "ReservedOutputs.h"

#include "FileSystem.h"

namespace quorvel::desktop {

std::filesystem::path without_dot_parts(const std::filesystem::path& path) {
    std::filesystem::path clean = path.root_path();
    for (const auto& part : path.relative_path())
        if (!part.empty() && part != ".") clean /= part;
    return clean.empty() && !path.empty() ? std::filesystem::path(".") : clean;
}

Result<std::filesystem::path> reserve_output_path(ReservedOutputs::Access held, const std::filesystem::path& folder,
                                                  const std::filesystem::path& input) {
    const std::string stem = input.filename().stem().native();
    if (stem.empty() || valid_utf8(stem) != stem) return fail("Invalid PDF file name");
    for (int number = 1; number <= 9999; ++number) {
        std::string name = number == 1 ? stem + "-compressed.pdf"
                                       : stem + "-compressed-" + std::to_string(number) + ".pdf";
        std::filesystem::path candidate = without_dot_parts(folder / name);
        // The set is looked at as well as the disk, since a reserved file may not be written yet:
        // a second "a.pdf" then gets "a-compressed-2.pdf".
        if (held->contains(candidate) || name_taken(candidate)) continue;
        held->insert(candidate);
        return candidate;
    }
    return fail("Could not find an available output file name");
}

}  // namespace quorvel::desktop
