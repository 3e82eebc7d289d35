#pragma once
// Fetching "latest.json" from the download site and judging it.
#include "UpdateManifest.h"
#include "UpdateSite.h"

namespace quorvel::desktop {

// The body of `check_for_update`: one GET of the base address followed by
// "latest.json", read and validated. Fails with "Could not check for
// updates: {}", "Invalid update manifest: {}" or "Update manifest failed
// validation".
Result<UpdateManifest> fetch_update_manifest(const UpdateSite& site);

}  // namespace quorvel::desktop
