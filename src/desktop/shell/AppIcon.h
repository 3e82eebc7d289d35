#pragma once
// The program's mark (a tilted square with a document and a down arrow),
// drawn at any size, so that the window icon and every installed icon come
// from one picture.
#include <cstdint>

#include "PixelImage.h"

namespace quorvel::desktop {

// A size x size RGBA image, rows from the top.
PixelImage draw_app_icon(std::uint32_t size);

}  // namespace quorvel::desktop
