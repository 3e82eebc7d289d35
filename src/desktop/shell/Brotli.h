#pragma once
// Brotli streams (RFC 7932) for the embedded interface files.
#include <string>
#include <string_view>

#include "Result.h"

namespace quorvel::desktop {

// Compresses at the highest quality with a 22-bit window.
Result<std::string> brotli_compress(std::string_view bytes);
Result<std::string> brotli_decompress(std::string_view stream);

}  // namespace quorvel::desktop
