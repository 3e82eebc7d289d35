#pragma once
// Files dropped on the window by other programs arrive as a "text/uri-list".
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::desktop {

// The local paths of the list's "file:" entries, in order; comments, blank
// lines and other schemes are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace quorvel::desktop
