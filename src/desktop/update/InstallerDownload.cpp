#include "InstallerDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "FileDigest.h"
#include "FileSystem.h"
#include "HttpsGet.h"
#include "InstallerFolder.h"

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, reporting what the close reports.
    Result<void> close() {
        int closing = fd;
        fd = -1;
        if (::close(closing) != 0) return fail(os_error_text(errno));
        return {};
    }
};

void emit_progress(Shell& shell, std::uint64_t downloaded, std::uint64_t total) {
    try {
        shell.emit(DOWNLOAD_PROGRESS_EVENT, download_progress(downloaded, total));
    } catch (...) {
        // The page may be gone; the download goes on.
    }
}

std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

Json download_progress(std::uint64_t downloaded, std::uint64_t total) {
    const double percent = std::min(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0, 100.0);
    Json progress = Json::object();
    progress["downloaded"] = downloaded;
    progress["total"] = total;
    progress["percent"] = percent;
    return progress;
}

Result<std::string> download_update(Shell& shell, const UpdateManifest& manifest, const UpdateSite& site) {
    // A zero size passes the check but would leave progress without a total.
    if (!is_valid_manifest(manifest, site.base_url) || manifest.bytes == 0)
        return fail("Update manifest failed validation");
    auto folder = installer_folder(shell);
    if (!folder) return fail(folder.error());
    if (auto made = make_directories(*folder); !made) return fail(made.error());
    const fs::path installer_path = *folder / installer_file_name(manifest.version);
    const fs::path part_path = part_path_of(installer_path);
    // Left by an interrupted download of this version; nothing there is fine.
    (void)remove_file(part_path);
    return download_installer(shell,
                              InstallerDownload{manifest.url, lower_ascii(manifest.sha256), installer_path, part_path,
                                                manifest.bytes},
                              site);
}

Result<std::string> download_installer(Shell& shell, const InstallerDownload& download, const UpdateSite& site) {
    Descriptor part;
    std::uint64_t downloaded = 0;
    const HttpsReceiver receiver{
        [&]() -> Result<void> {
            // Created only once the server has answered; never executable
            // before its digest has matched.
            part.fd = ::open(download.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (part.fd < 0) return fail(os_error_text(errno));
            return {};
        },
        [&](std::string_view chunk) -> Result<void> {
            if (auto written = write_to_descriptor(part.fd, chunk); !written) return written;
            downloaded += chunk.size();
            emit_progress(shell, downloaded, download.total);
            return {};
        },
    };
    auto transfer = https_get({download.url, site.download_timeout, site.test_ca_file}, receiver);
    if (!transfer) {
        if (transfer.error().stage == HttpsStage::Request)
            return fail("Could not start update download: " + transfer.error().description);
        return fail(transfer.error().description);
    }
    if (auto closed = part.close(); !closed) return fail(closed.error());

    Descriptor verified{::open(download.part_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (verified.fd < 0) return fail(os_error_text(errno));
    auto digest = sha256_hex_of_descriptor(verified.fd);
    if (!digest) return fail(digest.error());
    if (*digest != download.expected_sha256) {
        (void)verified.close();
        (void)remove_file(download.part_path);
        return fail("Downloaded installer SHA-256 verification failed");
    }
    // The file whose digest matched becomes executable, through the same
    // descriptor.
    struct stat status {};
    if (::fstat(verified.fd, &status) != 0 || ::fchmod(verified.fd, (status.st_mode & 07777) | S_IXUSR) != 0)
        return fail(os_error_text(errno));
    if (auto closed = verified.close(); !closed) return fail(closed.error());
    // One rename replaces an installer of the same version: a failure leaves
    // the earlier one where it was.
    if (auto renamed = rename_replacing(download.part_path, download.installer_path); !renamed)
        return fail(renamed.error());
    emit_progress(shell, download.total, download.total);
    return display_path(download.installer_path);
}

}  // namespace quorvel::desktop
