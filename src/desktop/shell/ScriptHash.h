#pragma once
// The policy's hash source for a script: "'sha256-" + Base64 of the digest + "'".
#include <string>
#include <string_view>

namespace quorvel::desktop {

std::string sha256_base64(std::string_view bytes);
std::string script_hash_source(std::string_view script);

}  // namespace quorvel::desktop
