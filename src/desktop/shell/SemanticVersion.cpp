/*
 * A version text is taken apart from its end: build metadata first, then the pre-release, then the
 * three numbers of the core. Each part is checked as it is cut off, and errors quote the whole
 * text. For "1.0.0-rc.10+b-5" the build is "b-5", the pre-release "rc.10" and the core "1.0.0".
 */
#include "SemanticVersion.h"

#include <charconv>

namespace quorvel::desktop {

namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros
// when `numeric_rules` is set (pre-release), any form otherwise (build).
bool valid_identifiers(std::string_view text, bool numeric_rules) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Also catches a trailing dot: after "rc." the next part starts at the end of the text and
        // is empty.
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            all_digits = all_digits && c >= '0' && c <= '9';
        }
        // "0", "10" and "0a" pass, while "01" is refused.
        if (numeric_rules && all_digits && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc{} || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
        return fail("invalid version number in \"" + std::string(whole) + "\"");
    return value;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    // The plus is cut first because build metadata may hold dashes; "1.0.0+a-b" would otherwise
    // seem to have a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        if (!valid_identifiers(core.substr(plus + 1), false)) return fail("invalid build metadata in \"" + std::string(text) + "\"");
        version.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-a-b" has the pre-release "a-b".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        if (!valid_identifiers(core.substr(dash + 1), true)) return fail("invalid pre-release in \"" + std::string(text) + "\"");
        version.pre_release = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
    }
    auto first = core.find('.');
    // Without a first dot the second search is skipped, as npos + 1 would wrap round to 0.
    auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos) return fail("version \"" + std::string(text) + "\" lacks major.minor.patch");
    auto major = parse_number(core.substr(0, first), text);
    auto minor = parse_number(core.substr(first + 1, second - first - 1), text);
    auto patch = parse_number(core.substr(second + 1), text);
    if (!major) return fail(major.error());
    if (!minor) return fail(minor.error());
    if (!patch) return fail(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace quorvel::desktop
