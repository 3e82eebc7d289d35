#pragma once
// Handing a result to the desktop: the file manager shows it, or the
// desktop's default handler opens it.
#include <filesystem>

#include "Result.h"

namespace quorvel::desktop {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Opens the file's folder in the file manager with the file selected.
    virtual Result<void> show_item(const std::filesystem::path& file) = 0;
    // Opens the folder itself in the file manager.
    virtual Result<void> show_folder(const std::filesystem::path& folder) = 0;
    // Opens the file, folder or web address with the desktop's default handler.
    virtual Result<void> open_default(const std::filesystem::path& path) = 0;
};

// The file manager over D-Bus (org.freedesktop.FileManager1), falling back to
// opening the folder with the default handler; the default handler is
// xdg-open, started with an argument vector and not waited for.
Launcher& system_launcher();

}  // namespace quorvel::desktop
