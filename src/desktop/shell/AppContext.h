#pragma once
// The program's built-in configuration: package information, the one window,
// the page's policy and rights, the window icon and the interface files. The
// program reads no configuration file.
#include <cstdint>
#include <string>
#include <vector>

#include "Capability.h"
#include "EmbeddedUiFiles.h"
#include "PixelImage.h"
#include "Result.h"
#include "SemanticVersion.h"

namespace quorvel::desktop {

inline constexpr const char* APP_NAME = "Quorvel";
inline constexpr const char* APP_VERSION = QUORVEL_APP_VERSION;
inline constexpr const char* APP_IDENTIFIER = "com.quorvel.desktop";

struct PackageInfo {
    std::string product_name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

// Sizes are logical pixels.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::string title = "夸沃";
    int width = 1000;
    int height = 660;
    int min_width = 820;
    int min_height = 560;
    bool center = true;
    Rgba background{244, 245, 240, 255};
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool report_file_drops = true;
    bool zoom_hotkeys = false;
    bool private_browsing = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string security_policy;
    std::vector<std::string> bundle_resources;
};

struct AppContext {
    PackageInfo package;
    AppConfig config;
    PixelImage default_window_icon;  // 32 x 32 RGBA
    Capability capability;
    EmbeddedUiFiles files;
};

Result<AppContext> create_app_context(EmbeddedUiFiles files);

}  // namespace quorvel::desktop
