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
#include "Parallelism.h"
#include "TaskPool.h"

namespace quorvel::desktop {

struct Services {
    Launcher* launcher = &system_launcher();
    std::function<std::optional<std::size_t>()> processors = available_parallelism;
    CompressionEngine compress = compress_document;
    // Where asynchronous commands run; none: each command's own pool.
    TaskPool* tasks = nullptr;
};

}  // namespace quorvel::desktop
