#pragma once
// What the commands call outside the back-end itself. The window uses the
// defaults; tests and benchmarks replace parts of it.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Compression.h"
#include "Launcher.h"
#include "MemoryBudget.h"
#include "Parallelism.h"
#include "TaskPool.h"

namespace quorvel::desktop {

struct Services {
    Launcher* launcher = &system_launcher();
    std::function<std::optional<std::size_t>()> processors = available_parallelism;
    CompressionEngine compress = compress_document;
    // What the work on one document (a command's, or one file's of a batch)
    // may take in memory.
    std::uint64_t document_memory = DOCUMENT_MEMORY_BUDGET;
    // Where asynchronous commands run; none: each command's own pool.
    TaskPool* tasks = nullptr;
};

}  // namespace quorvel::desktop
