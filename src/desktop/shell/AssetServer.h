#pragma once
// Answers the page's requests under the application scheme from the
// embedded files. Any path that names no file is answered with the page
// itself, so the interface's own routes load it.
#include <optional>
#include <string>
#include <string_view>

#include "EmbeddedUiFiles.h"

namespace quorvel::desktop {

struct AssetResponse {
    int status = 200;
    std::string mime_type;
    std::string body;
    // The completed policy, sent as the "Content-Security-Policy" header of
    // HTML pages.
    std::optional<std::string> security_policy;
};

// Tries the path, the path + ".html", the path + "/index.html", then
// "index.html".
AssetResponse serve_asset(const EmbeddedUiFiles& files, std::string_view base_policy, std::string_view path);

std::string mime_type_of(std::string_view path);

}  // namespace quorvel::desktop
