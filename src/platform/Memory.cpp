#include "Memory.h"

#include <fcntl.h>
#include <jemalloc/jemalloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Read by jemalloc as it starts. Free pages are kept for the next blocks (the
// images of a document come and go in buffers of similar sizes), large ones
// too (not in an arena of their own that gives them back at once), until the
// memory budget gives them back (see MemoryBudget.cpp): left to itself, the
// allocator gives back part of every large free at once, and a batch faults
// those pages in again. What it gives back goes outright, never lazily: pages
// given back lazily still count as the process's resident memory until the
// system happens to want them.
extern "C" {
const char* malloc_conf = "dirty_decay_ms:-1,muzzy_decay_ms:0,oversize_threshold:0";
}

namespace quorvel {

namespace {

// Gives the free pages of `arena` (or of all, MALLCTL_ARENAS_ALL) to the system.
void purge_arena(unsigned arena) {
    std::size_t mib[3];
    std::size_t length = 3;
    if (::mallctlnametomib("arena.0.purge", mib, &length) != 0) return;
    mib[1] = arena;
    ::mallctlbymib(mib, length, nullptr, nullptr, nullptr, 0);
}

// The thread's cache of small blocks goes back to their arenas.
void flush_thread_cache() { ::mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0); }

// Reads a small file into `buffer` (terminated); false when it cannot be read.
bool read_small_file(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done + 1 < size) {
        const ssize_t n = ::read(fd, buffer + done, size - 1 - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[done] = '\0';
    return done > 0;
}

}  // namespace

void give_free_memory_back() {
    flush_thread_cache();
    purge_arena(MALLCTL_ARENAS_ALL);
}

void give_thread_memory_back() {
    flush_thread_cache();
    unsigned arena = 0;
    std::size_t size = sizeof arena;
    if (::mallctl("thread.arena", &arena, &size, nullptr, 0) == 0) purge_arena(arena);
}

std::uint64_t thread_free_memory() {
    unsigned arena = 0;
    std::size_t size = sizeof arena;
    if (::mallctl("thread.arena", &arena, &size, nullptr, 0) != 0) return 0;
    // The statistics are read as of the last epoch: start a new one.
    std::uint64_t epoch = 1;
    size = sizeof epoch;
    ::mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t mib[4];
    std::size_t length = 4;
    if (::mallctlnametomib("stats.arenas.0.pdirty", mib, &length) != 0) return 0;
    mib[2] = arena;
    std::size_t pages = 0;
    size = sizeof pages;
    if (::mallctlbymib(mib, length, &pages, &size, nullptr, 0) != 0) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

std::uint64_t allocated_size(std::uint64_t bytes) {
    if (bytes == 0 || bytes > PTRDIFF_MAX) return bytes;
    const std::size_t size = ::nallocx(static_cast<std::size_t>(bytes), 0);
    return size == 0 ? bytes : size;
}

std::uint64_t resident_memory() {
    // Pages of the whole program, then of those resident.
    char text[128];
    if (!read_small_file("/proc/self/statm", text, sizeof text)) return 0;
    const char* p = std::strchr(text, ' ');
    if (!p) return 0;
    std::uint64_t pages = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) pages = pages * 10 + static_cast<std::uint64_t>(*p - '0');
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

namespace {

// A limit file holds a number of bytes, or "max" for none. Version 1 writes
// its "none" as a number near 2^63, which no machine reaches either.
std::optional<std::uint64_t> limit_in(const char* path) {
    char text[64];
    if (!read_small_file(path, text, sizeof text)) return std::nullopt;
    std::uint64_t value = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return std::nullopt;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (value >= (std::uint64_t{1} << 62)) return std::nullopt;
    return value;
}

// The least limit of `file` in the group `group` (below `root`) and every
// group above it, up to `root` itself.
std::optional<std::uint64_t> least_limit_upward(const char* root, const char* group, std::size_t group_length,
                                                const char* file) {
    std::optional<std::uint64_t> least;
    char path[4096];
    for (;;) {
        if (std::snprintf(path, sizeof path, "%s%.*s/%s", root, static_cast<int>(group_length), group, file) <
            static_cast<int>(sizeof path)) {
            const auto limit = limit_in(path);
            if (limit && (!least || *limit < *least)) least = limit;
        }
        if (group_length == 0) return least;
        while (group_length > 0 && group[group_length - 1] != '/') --group_length;
        while (group_length > 0 && group[group_length - 1] == '/') --group_length;
    }
}

// Whether the comma-separated `list` of `length` names "memory".
bool names_memory(const char* list, std::size_t length) {
    for (std::size_t start = 0; start <= length;) {
        std::size_t end = start;
        while (end < length && list[end] != ',') ++end;
        if (end - start == 6 && std::memcmp(list + start, "memory", 6) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> control_group_memory_limit(const char* membership, const char* mount) {
    char text[8192];
    if (!read_small_file(membership, text, sizeof text)) return std::nullopt;
    std::optional<std::uint64_t> least;
    auto consider = [&](std::optional<std::uint64_t> limit) {
        if (limit && (!least || *limit < *least)) least = limit;
    };
    char root[4096];
    // One line a hierarchy: "id:controllers:path"; version 2's has id 0 and no controllers.
    for (char* line = text; *line;) {
        char* end = std::strchr(line, '\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        const char* first = static_cast<const char*>(std::memchr(line, ':', length));
        const char* second =
            first ? static_cast<const char*>(std::memchr(first + 1, ':', length - (first + 1 - line))) : nullptr;
        if (second) {
            const char* group = second + 1;
            std::size_t group_length = length - static_cast<std::size_t>(group - line);
            while (group_length > 0 && group[group_length - 1] == '/') --group_length;
            const std::size_t controllers = static_cast<std::size_t>(second - first - 1);
            if (controllers == 0 && first - line == 1 && line[0] == '0') {
                consider(least_limit_upward(mount, group, group_length, "memory.max"));
            } else if (names_memory(first + 1, controllers) &&
                       std::snprintf(root, sizeof root, "%s/memory", mount) < static_cast<int>(sizeof root)) {
                consider(least_limit_upward(root, group, group_length, "memory.limit_in_bytes"));
            }
        }
        if (!end) break;
        line = end + 1;
    }
    return least;
}

}  // namespace quorvel
