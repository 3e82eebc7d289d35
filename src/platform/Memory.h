#pragma once
#include <cstdint>
#include <optional>

namespace quorvel {

// The programs allocate through jemalloc, linked in place of the C library's
// allocator for the whole process: its blocks take no more than their usable
// size, which the memory budget counts, and it can give what work freed back
// to the system at once, which the budget's bound on the process rests on.

// Returns the free memory of every arena to the system: after a large message
// or a command that read one, and whenever the process would otherwise hold
// more than the budgets together may count.
void give_free_memory_back();

// Returns what the calling thread's work freed to the system: its cache of
// small blocks and the free pages of its arena. Called where a piece of work
// ends, so that memory it no longer holds is not kept for the next.
void give_thread_memory_back();

// The free pages that the calling thread's arena keeps for its next blocks,
// in bytes; 0 when the allocator cannot tell.
std::uint64_t thread_free_memory();

// What the allocator takes for a block of `bytes` (its size class), which the
// memory budget counts: up to a quarter more than asked for a large block.
std::uint64_t allocated_size(std::uint64_t bytes);

// The memory the process holds now (its resident set), in bytes; 0 when the
// system cannot tell. Allocates nothing: the memory budget asks for it.
std::uint64_t resident_memory();

// The lowest memory limit that the control groups holding this process set:
// "memory.max" (version 2) or "memory.limit_in_bytes" (version 1) of its
// group and of every group above it, as /proc/self/cgroup (`membership`)
// names them under the hierarchy mounted at `mount`. None when no group sets
// one. Allocates nothing: the memory budget asks for it.
std::optional<std::uint64_t> control_group_memory_limit(const char* membership = "/proc/self/cgroup",
                                                         const char* mount = "/sys/fs/cgroup");

}  // namespace quorvel
