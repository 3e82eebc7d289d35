/*
 * Builds the paths of a downloaded installer from the shell's data folder and a version text. The
 * version is reduced to a few ASCII characters, so a slash in it cannot add a path component.
 * Nothing here touches the disk.
 */
#include "InstallerFolder.h"

namespace quorvel::desktop {

namespace {

// Bytes of the UTF-8 character that starts with `lead`; a stray byte counts
// as a character of its own.
std::size_t character_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

bool kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

Result<std::filesystem::path> installer_folder(const Shell& shell) {
    auto data = shell.local_data_dir();
    if (data.empty()) return fail("unknown path");
    return data / "updates";
}

std::string sanitize_version_for_file_name(std::string_view version) {
    std::string name;
    for (std::size_t i = 0; i < version.size();) {
        const auto lead = static_cast<unsigned char>(version[i]);
        std::size_t length = character_length(lead);
        // A cut or broken sequence falls back to length 1, which also ends this loop; its
        // remaining bytes are then judged singly. E2 82 followed by "A" gives "__A".
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= version.size() || (static_cast<unsigned char>(version[i + k]) & 0xC0) != 0x80) length = 1;
        name += length == 1 && kept(version[i]) ? version[i] : '_';
        i += length;
    }
    return name;
}

std::string installer_file_name(std::string_view version) {
    return std::string(INSTALLER_PREFIX) + sanitize_version_for_file_name(version) + std::string(INSTALLER_SUFFIX);
}

std::filesystem::path part_path_of(const std::filesystem::path& installer_path) {
    auto part = installer_path;
    // Appends to the file name, where `/=` would add a component; the part file thus shares the
    // installer's folder.
    part += ".part";
    return part;
}

}  // namespace quorvel::desktop
