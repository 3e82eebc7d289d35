#pragma once
#include <cstddef>
#include <optional>

namespace quorvel::desktop {

// The processors this process may run on (its CPU affinity mask), or none
// when the system does not say.
std::optional<std::size_t> available_parallelism();

}  // namespace quorvel::desktop
