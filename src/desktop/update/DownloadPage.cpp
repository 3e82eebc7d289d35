/*
 * Hands an update address to the desktop launcher once it has passed the check; a refused address
 * never reaches the launcher, and either failure comes back as text.
 */
#include "DownloadPage.h"

#include "UpdateSite.h"

namespace quorvel::desktop {

Result<void> open_update_download(const std::string& url, std::string_view base_url, Launcher& launcher) {
    if (!begins_with_base(url, base_url) || url.find_first_of("\n\r\"") != std::string::npos)
        return fail("Invalid update download URL");
    if (auto opened = launcher.open_default(url); !opened)
        return fail("Could not open update download: " + opened.error());
    return {};
}

}  // namespace quorvel::desktop
