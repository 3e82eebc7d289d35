#pragma once
// The page's content-security policy: the built-in base text, completed with
// the script hashes when an HTML page is served.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::desktop {

// The scheme the window serves the embedded interface under.
inline constexpr std::string_view APP_SCHEME = "quorvel";
inline constexpr std::string_view APP_ORIGIN = "quorvel://localhost";
// The maker's web site; named in the policy, no page code connects to it.
inline constexpr std::string_view MAKER_SITE = "https://quorvel.app";

std::string base_security_policy();
// Adds the hash sources to "script-src", creating the directive at the end
// when the base has none.
std::string complete_security_policy(std::string_view base, const std::vector<std::string>& script_hashes);

}  // namespace quorvel::desktop
