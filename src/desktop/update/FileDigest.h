#pragma once
// SHA-256 of a file, read in chunks so that memory use does not grow with
// the file.
#include <string>
#include <string_view>

#include "Result.h"

namespace quorvel::desktop {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string hex_lower(std::string_view bytes);

// The digest of everything from the descriptor's current offset to its end,
// as 64 lower-case hexadecimal digits.
Result<std::string> sha256_hex_of_descriptor(int fd);

}  // namespace quorvel::desktop
