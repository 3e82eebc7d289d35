#include "FileInspection.h"

#include <sys/stat.h>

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
    Json sizes = Json::object();
    for (const auto& path : paths) {
        auto size = size_of_file(path);
        sizes[path] = size ? *size : 0;
    }
    return sizes;
}

}  // namespace quorvel::desktop
