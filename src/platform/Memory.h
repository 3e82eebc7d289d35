#pragma once
#include <cstdint>
#include <optional>

namespace quorvel {

// Keeps freed image buffers in the heap instead of returning them to the
// system at once: every image of a document allocates buffers of similar
// sizes, and giving them back costs a page fault per page on the next one.
void tune_allocator_for_images();

// Returns the heap's free memory to the system at once, which the tuning
// above otherwise keeps: after a large message or a command that read one,
// the program goes back near its resting size.
void give_free_memory_back();

// The lowest memory limit that the control groups holding this process set:
// "memory.max" (version 2) or "memory.limit_in_bytes" (version 1) of its
// group and of every group above it, as /proc/self/cgroup (`membership`)
// names them under the hierarchy mounted at `mount`. None when no group sets
// one. Allocates nothing: the memory budget asks for it.
std::optional<std::uint64_t> control_group_memory_limit(const char* membership = "/proc/self/cgroup",
                                                         const char* mount = "/sys/fs/cgroup");

}  // namespace quorvel
