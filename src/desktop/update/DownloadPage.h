#pragma once
// Opening a page of the download site in the user's browser.
#include <string>
#include <string_view>

#include "Launcher.h"

namespace quorvel::desktop {

// Accepts only an address that begins with the site's base address and
// holds no line feed, carriage return or double quote; the desktop's default
// handler gets it as one argument.
Result<void> open_update_download(const std::string& url, std::string_view base_url, Launcher& launcher);

}  // namespace quorvel::desktop
