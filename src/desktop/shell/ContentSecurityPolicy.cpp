/*
 * Builds the policy as plain text in two steps: a fixed base without script-src, then a pass that
 * splits a base at "; ", joins the hash sources to its script-src and puts the directives together
 * again.
 */
#include "ContentSecurityPolicy.h"


namespace quorvel::desktop {

std::string base_security_policy() {
    auto scheme = std::string(APP_SCHEME) + ":";
    return "default-src 'self' " + scheme + "; img-src 'self' " + scheme +
           " data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self' " +
           std::string(MAKER_SITE);
}

std::string complete_security_policy(std::string_view base, const std::vector<std::string>& script_hashes) {
    std::string sources;
    for (const auto& hash : script_hashes) sources += " " + hash;
    // When the base lacks script-src too, this gives "script-src 'none'", so scripts do not fall
    // back to default-src 'self'.
    if (sources.empty()) sources = " 'none'";

    std::string policy;
    bool added = false;
    std::size_t start = 0;
    while (start <= base.size()) {
        auto end = base.find("; ", start);
        auto directive = std::string(base.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // The trailing space keeps longer names such as "script-src-elem" from matching.
        if (directive == "script-src" || directive.starts_with("script-src ")) {
            directive += sources;
            added = true;
        }
        if (!directive.empty()) policy += (policy.empty() ? "" : "; ") + directive;
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    if (!added) policy += (policy.empty() ? "" : "; ") + std::string("script-src") + sources;
    return policy;
}

}  // namespace quorvel::desktop
