#pragma once
// A version text such as "1.0.0-rc.10", read as a semantic version.
#include <cstdint>
#include <string>
#include <string_view>

#include "Result.h"

namespace quorvel::desktop {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty when there is none
    std::string build;        // empty when there is none
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quorvel::desktop
