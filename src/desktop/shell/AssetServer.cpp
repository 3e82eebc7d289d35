/*
 * Turns a request path into an embedded file by trying candidates in a fixed order, with the main
 * page last. HTML answers also carry the base policy completed with the hashes for the file
 * actually served.
 */
#include "AssetServer.h"

#include <array>
#include <utility>

#include "ContentSecurityPolicy.h"

namespace quorvel::desktop {

std::string mime_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
    }};
    for (auto [extension, type] : types)
        if (path.ends_with(extension)) return std::string(type);
    return "application/octet-stream";
}

AssetResponse serve_asset(const EmbeddedUiFiles& files, std::string_view base_policy, std::string_view path) {
    std::string wanted = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    // "settings" tries "/settings", "/settings.html", "/settings/index.html" and "/index.html".
    for (const auto& candidate : {wanted, wanted + ".html", wanted + "/index.html", std::string("/index.html")}) {
        auto bytes = get_file(files, candidate);
        // A failed read ends the search with 500; only a file that is absent lets the next
        // candidate have its turn.
        if (!bytes) return {500, "text/plain", bytes.error(), std::nullopt};
        if (!*bytes) continue;
        AssetResponse response{200, mime_type_of(candidate), std::move(**bytes), std::nullopt};
        // Tests the candidate, not the requested path, so a route answered with the main page gets
        // its policy too.
        if (candidate.ends_with(".html"))
            response.security_policy = complete_security_policy(base_policy, policy_hashes(files, candidate));
        return response;
    }
    return {404, "text/plain", "not found", std::nullopt};
}

}  // namespace quorvel::desktop
