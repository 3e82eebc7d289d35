#include "ManifestCheck.h"

#include "HttpsGet.h"

namespace quorvel::desktop {

Result<UpdateManifest> fetch_update_manifest(const UpdateSite& site) {
    std::string body;
    const HttpsReceiver receiver{
        [] { return Result<void>(); },
        // Refused as it arrives: a site that sends more is not read further.
        [&](std::string_view chunk) -> Result<void> {
            if (auto within = within_manifest_limit(body.size() + chunk.size()); !within) return within;
            body.append(chunk);
            return {};
        },
    };
    auto fetched = https_get({site.base_url + "latest.json", site.manifest_timeout, site.test_ca_file}, receiver);
    if (!fetched) {
        // A time-out or broken connection while the body arrives, or a body
        // too large, leaves it unreadable rather than the request failed.
        if (fetched.error().stage != HttpsStage::Request)
            return fail("Invalid update manifest: " + fetched.error().description);
        return fail("Could not check for updates: " + fetched.error().description);
    }
    auto manifest = parse_update_manifest(body);
    if (!manifest) return fail("Invalid update manifest: " + manifest.error());
    if (!is_valid_manifest(*manifest, site.base_url)) return fail("Update manifest failed validation");
    return manifest;
}

}  // namespace quorvel::desktop
