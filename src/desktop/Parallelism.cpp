/*
 * Counts the processors in the calling thread's affinity mask, giving none when the call fails or
 * the count is not positive.
 */
#include "Parallelism.h"

#include <sched.h>

namespace quorvel::desktop {

std::optional<std::size_t> available_parallelism() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return static_cast<std::size_t>(count);
}

}  // namespace quorvel::desktop
