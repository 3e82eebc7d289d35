/*
 * Resolves a result's path to an existing absolute one, then has the launcher show or open it,
 * putting context before an error the launcher returns.
 */
#include "OpenResult.h"

#include <sys/stat.h>

#include <filesystem>

namespace quorvel::desktop {

Result<void> open_result(const std::string& path, bool reveal, Launcher& launcher) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    if (error) return fail("Result path no longer exists");
    Result<void> started;
    if (reveal) {
        struct stat info {};
        // Whatever is not a regular file, or fails stat, is shown as a folder.
        const bool is_file = ::stat(canonical.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        started = is_file ? launcher.show_item(canonical) : launcher.show_folder(canonical);
    } else {
        started = launcher.open_default(canonical);
    }
    if (!started) return fail("Could not open result: " + started.error());
    return {};
}

}  // namespace quorvel::desktop
