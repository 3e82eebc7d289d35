#pragma once
// The PDF files inside a folder, optionally through its subfolders, sorted by
// their lower-cased relative paths.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

struct ScannedPdf {
    std::string path;
    std::string relativePath;
    std::uint64_t size = 0;
};

// Fails with the system's error text when the folder, any subfolder or any
// entry cannot be read. Links are followed, but each folder (by device and
// inode) is walked once: depth first, every folder's entries taken in the
// order of the final list, so a folder that several links reach is listed
// under the first of those paths in that walk. A file reached by several
// links is listed under each of them.
Result<std::vector<ScannedPdf>> scan_pdf_folder(const std::string& path, bool recursive);

// Byte order of the Unicode lower-cased relative paths.
bool relative_path_less(const ScannedPdf& a, const ScannedPdf& b);

Json serialize_scanned_pdf(const ScannedPdf& entry);

}  // namespace quorvel::desktop
