#pragma once
// A shell for benches that drive the dispatcher without a window: events go
// nowhere.
#include <filesystem>
#include <string>
#include <vector>

#include "CommandDispatcher.h"

namespace quorvel::desktop {

class QuietShell : public Shell {
  public:
    void emit(const std::string&, const Json&) override {}
    void exit_application(int) override {}
    std::string version() const override { return "bench"; }
    std::string identifier() const override { return "bench"; }
    std::filesystem::path local_data_dir() const override { return std::filesystem::temp_directory_path(); }
    std::vector<std::string> arguments() const override { return {}; }
};

}  // namespace quorvel::desktop
