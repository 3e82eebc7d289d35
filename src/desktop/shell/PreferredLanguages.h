#pragma once
// The system's preferred languages, as the web view takes them.
#include <string>
#include <vector>

namespace quorvel::desktop {

// Locale names in order of preference ("zh_TW.UTF-8", "en_US", "C") to
// language tags without repeats ("zh-TW", "en-US"); "C" and "POSIX" carry
// no language.
std::vector<std::string> preferred_language_tags(const std::vector<std::string>& locale_names);

}  // namespace quorvel::desktop
