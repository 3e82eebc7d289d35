/*
 * Turns the build's macros into the update site and platform name, and compares addresses with a
 * base by prefix.
 */
#include "UpdateSite.h"

namespace quorvel::desktop {

UpdateSite built_in_update_site() {
    return UpdateSite{QUORVEL_UPDATE_BASE_URL, std::chrono::seconds(5), std::chrono::seconds(600), {}};
}

std::string_view update_platform() { return QUORVEL_UPDATE_PLATFORM; }

bool begins_with_base(std::string_view address, std::string_view base) { return address.starts_with(base); }

}  // namespace quorvel::desktop
