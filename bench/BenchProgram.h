#pragma once
// Starts the real desktop program for a bench: in automation mode, in English,
// with its data folders under `data`. Prints why it could not start.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "WebDriverSession.h"

namespace quorvel::bench {

inline std::unique_ptr<testing::WebDriverSession> start_bench_program(const std::filesystem::path& data) {
    auto session = testing::WebDriverSession::start({QUORVEL_DESKTOP, {},
                                                     {{"QUORVEL_AUTOMATION", "1"},
                                                      {"LANGUAGE", "en_US"},
                                                      {"XDG_DATA_HOME", (data / "data").string()},
                                                      {"XDG_CACHE_HOME", (data / "cache").string()}}});
    if (!session) {
        std::fprintf(stderr, "cannot start the program: %s\n", session.error().c_str());
        return nullptr;
    }
    return std::move(*session);
}

}  // namespace quorvel::bench
