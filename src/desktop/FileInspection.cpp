#include "FileInspection.h"

#include <sys/stat.h>

#include <string_view>
#include <unordered_set>

#include "FileSystem.h"
#include "UnicodeText.h"

namespace quorvel::desktop {

std::vector<std::string> startup_files(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos || valid_utf8(argument) != argument) continue;
        if (!unicode_lower(argument).ends_with(".pdf")) continue;
        struct stat info {};
        if (::stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(argument);
    }
    return files;
}

Json inspect_files(const std::vector<std::string>& paths) {
    // The reply object finds a key by going through the keys before it; with
    // the paths of a large folder that made the reply quadratic. A set of the
    // paths seen keeps it linear: each new path is appended as it is.
    Json sizes = Json::object();
    auto& entries = sizes.get_ref<Json::object_t&>();
    entries.reserve(paths.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(paths.size());
    for (const auto& path : paths) {
        if (!seen.insert(path).second) continue;
        auto size = size_of_file(path);
        entries.Json::object_t::Container::emplace_back(path, size ? *size : 0);
    }
    return sizes;
}

}  // namespace quorvel::desktop
