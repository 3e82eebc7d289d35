/*
 * Locale names become language tags by cutting, skipping and replacing, and the first of equal
 * results keeps its place: "de_DE.UTF-8" and "de_DE@euro" give one "de-DE".
 */
#include "PreferredLanguages.h"

#include <algorithm>

namespace quorvel::desktop {

std::vector<std::string> preferred_language_tags(const std::vector<std::string>& locale_names) {
    std::vector<std::string> tags;
    for (auto name : locale_names) {
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") continue;
        std::replace(name.begin(), name.end(), '_', '-');
        if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(name);
    }
    return tags;
}

}  // namespace quorvel::desktop
