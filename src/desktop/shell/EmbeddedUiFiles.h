#pragma once
// The web interface's build, compiled into the program: each file as one
// Brotli stream, the hash of its script for the page's policy, and the inline
// script hashes of each page.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Result.h"

namespace quorvel::desktop {

struct EmbeddedUiFiles {
    std::map<std::string, std::string_view, std::less<>> files;  // path -> Brotli stream
    std::vector<std::string> global_script_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;
};

// The build's files; defined by the code the build generates from ui/.
EmbeddedUiFiles embedded_ui_files();

// The decoded bytes of `path` (with its leading "/"), none when it is not
// embedded, or the decoder's error.
Result<std::optional<std::string>> get_file(const EmbeddedUiFiles& files, std::string_view path);
Result<std::vector<std::pair<std::string, std::string>>> list_files(const EmbeddedUiFiles& files);
// The global script hashes followed by the inline ones of this HTML page.
std::vector<std::string> policy_hashes(const EmbeddedUiFiles& files, std::string_view html_path);

}  // namespace quorvel::desktop
