#pragma once
// Downloading the installer that a manifest describes into the installer
// folder, with a progress event per chunk and a SHA-256 check before the
// file takes its installer name.
#include <cstdint>
#include <filesystem>
#include <string>

#include "Shell.h"
#include "UpdateManifest.h"
#include "UpdateSite.h"

namespace quorvel::desktop {

inline constexpr const char* DOWNLOAD_PROGRESS_EVENT = "update-download-progress";

// What the transfer needs, copied out of the manifest.
struct InstallerDownload {
    std::string url;
    std::string expected_sha256;  // 64 lower-case hexadecimal digits
    std::filesystem::path installer_path;
    std::filesystem::path part_path;
    std::uint64_t total = 0;
};

// The body of `download_update`: checks the manifest (valid and `bytes` not
// 0), prepares the folder, removes a part file of the same version left
// behind, and runs `download_installer`. Answers the installer's path.
Result<std::string> download_update(Shell& shell, const UpdateManifest& manifest, const UpdateSite& site);

// The transfer into the part file, the digest, the execute permission and
// the rename over the installer path.
Result<std::string> download_installer(Shell& shell, const InstallerDownload& download, const UpdateSite& site);

// {"downloaded", "total", "percent"}, percent at most 100.
Json download_progress(std::uint64_t downloaded, std::uint64_t total);

}  // namespace quorvel::desktop
