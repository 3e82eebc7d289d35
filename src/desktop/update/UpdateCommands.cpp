/*
 * Adapts the update service to the command dispatcher: each handler calls one update function and
 * turns its outcome into JSON or a failure text. The handlers share no state, so the manifest to
 * download and the path to install arrive as arguments from the caller, not from an earlier
 * command. Arguments are read before the work starts.
 */
#include "UpdateCommands.h"

#include <exception>

#include "DownloadPage.h"
#include "InstallerDownload.h"
#include "InstallerLaunch.h"
#include "ManifestCheck.h"

namespace quorvel::desktop {

Result<Json> check_for_update_command(const CommandContext&) {
    try {
        auto manifest = fetch_update_manifest(built_in_update_site());
        if (!manifest) return fail(manifest.error());
        return serialize_update_manifest(*manifest);
    } catch (const std::exception& e) {
        // Only an exception gets the task prefix; a failure returned by the fetch passes on with
        // its own text.
        return fail(std::string(UPDATE_TASK_FAILED) + e.what());
    }
}

Result<Json> download_update_command(const CommandContext& context) {
    UpdateManifest manifest;
    QUORVEL_READ_INTO(manifest, read_required<UpdateManifest>(context.args, "manifest", read_update_manifest));
    try {
        auto path = download_update(context.shell, manifest, built_in_update_site());
        if (!path) return fail(path.error());
        return Json(*path);
    } catch (const std::exception& e) {
        return fail(std::string(UPDATE_DOWNLOAD_TASK_FAILED) + e.what());
    }
}

Result<Json> install_update_command(const CommandContext& context) {
    std::string path;
    QUORVEL_READ_INTO(path, read_path(context.args, "path"));
    if (auto installed = install_update(context.shell, path); !installed) return fail(installed.error());
    // Success has nothing to report, so the reply is JSON null.
    return Json(nullptr);
}

Result<Json> open_update_download_command(const CommandContext& context) {
    std::string url;
    QUORVEL_READ_INTO(url, read_text(context.args, "url"));
    if (auto opened = open_update_download(url, built_in_update_site().base_url, *context.services.launcher); !opened)
        return fail(opened.error());
    return Json(nullptr);
}

}  // namespace quorvel::desktop
