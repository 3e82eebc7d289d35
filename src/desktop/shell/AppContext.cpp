/*
 * Assembles the built-in configuration into one AppContext and fails when APP_VERSION does not
 * parse as a semantic version.
 */
#include "AppContext.h"

#include "AppIcon.h"
#include "ContentSecurityPolicy.h"

namespace quorvel::desktop {

Result<AppContext> create_app_context(EmbeddedUiFiles files) {
    auto version = parse_semantic_version(APP_VERSION);
    if (!version) return fail(version.error());
    AppContext context;
    context.package = {APP_NAME, *version, "Quorvel", "Fast, private, local PDF compression", "quorvel"};
    // The version is kept here as its raw text, while the package information above holds the
    // parsed form.
    context.config = {APP_NAME, APP_VERSION, APP_IDENTIFIER, {WindowSettings{}}, base_security_policy(), {"legal/EULA"}};
    context.default_window_icon = draw_app_icon(32);
    context.capability = default_capability();
    context.files = std::move(files);
    return context;
}

}  // namespace quorvel::desktop
