#pragma once
// Where the update service looks and how long it waits. The program always
// uses the site fixed at build time; tests run their own site on the
// loopback address and describe it with the same record.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::desktop {

struct UpdateSite {
    // "https://host[:port]/downloads/": the manifest is "latest.json" there,
    // and every installer and download-page address begins with it.
    std::string base_url;
    // Overall limits of the manifest exchange and of the installer transfer,
    // body included.
    std::chrono::milliseconds manifest_timeout{0};
    std::chrono::milliseconds download_timeout{0};
    // Certificate authorities trusted in place of the system's roots. Only
    // tests set it; the built-in site leaves it empty.
    std::filesystem::path test_ca_file;
};

// The build's base address, the system's trusted roots, 5 s for the manifest
// and 600 s for the installer.
UpdateSite built_in_update_site();

// "linux-x86_64" on x86-64: the platform whose installers this build accepts.
std::string_view update_platform();

// True when `address` is at least as long as `base` and begins with it, byte
// for byte.
bool begins_with_base(std::string_view address, std::string_view base);

}  // namespace quorvel::desktop
