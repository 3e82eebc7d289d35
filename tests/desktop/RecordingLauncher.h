#pragma once
// A launcher that records what it was asked to start, and can be made to fail.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Launcher.h"

namespace quorvel::desktop::test {

struct RecordingLauncher : Launcher {
    std::vector<std::string> calls;
    std::optional<std::string> failure;
    Result<void> record(std::string call) {
        calls.push_back(std::move(call));
        if (failure) return fail(*failure);
        return {};
    }
    Result<void> show_item(const std::filesystem::path& file) override { return record("item " + file.string()); }
    Result<void> show_folder(const std::filesystem::path& folder) override {
        return record("folder " + folder.string());
    }
    Result<void> open_default(const std::filesystem::path& path) override { return record("open " + path.string()); }
};

}  // namespace quorvel::desktop::test
