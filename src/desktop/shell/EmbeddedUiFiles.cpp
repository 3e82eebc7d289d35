/*
 * Looks up and decodes the embedded Brotli streams at each call, keeping no decoded copy, and
 * gathers the script hashes a page's policy needs.
 */
#include "EmbeddedUiFiles.h"

#include "Brotli.h"

namespace quorvel::desktop {

Result<std::optional<std::string>> get_file(const EmbeddedUiFiles& files, std::string_view path) {
    auto found = files.files.find(path);
    // A missing path is a success that holds nothing, so callers can tell it from a stream that
    // fails to decode.
    if (found == files.files.end()) return std::optional<std::string>{};
    auto decoded = brotli_decompress(found->second);
    if (!decoded) return fail(found->first + ": " + decoded.error());
    return std::optional<std::string>(std::move(*decoded));
}

Result<std::vector<std::pair<std::string, std::string>>> list_files(const EmbeddedUiFiles& files) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& [path, stream] : files.files) {
        auto decoded = brotli_decompress(stream);
        // One bad stream fails the whole list; the files decoded so far are discarded.
        if (!decoded) return fail(path + ": " + decoded.error());
        all.emplace_back(path, std::move(*decoded));
    }
    return all;
}

std::vector<std::string> policy_hashes(const EmbeddedUiFiles& files, std::string_view html_path) {
    auto hashes = files.global_script_hashes;
    if (auto page = files.inline_script_hashes.find(html_path); page != files.inline_script_hashes.end())
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    return hashes;
}

}  // namespace quorvel::desktop
