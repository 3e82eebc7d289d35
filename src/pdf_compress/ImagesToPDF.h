#pragma once
// One page per JPEG or PNG image, each page the image's size at 144 pixels
// per inch, every image stored as a JPEG at quality 92.
#include <filesystem>
#include <vector>

#include "Result.h"
#include "Save.h"

namespace quorvel {

Result<void> images_to_pdf(const std::vector<std::filesystem::path>& images, const std::filesystem::path& output,
                           ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
