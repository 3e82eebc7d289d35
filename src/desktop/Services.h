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

namespace quorvel::desktop {

struct Services {
    Launcher* launcher = &system_launcher();
    std::function<std::optional<std::size_t>()> processors = available_parallelism;
    CompressionEngine compress = compress_document;
};

}  // namespace quorvel::desktop
