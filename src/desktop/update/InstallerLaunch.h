#pragma once
// Starting a downloaded installer and ending the program so that it can
// replace it.
#include <string>

#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

// The variable through which the installer learns the prefix that the
// running program was installed into ("/usr/local" for
// "/usr/local/bin/quorvel").
inline constexpr const char* INSTALL_PREFIX_VARIABLE = "QUORVEL_INSTALL_PREFIX";

// The body of `install_update`: accepts only an installer name
// ("Quorvel-update-*.run") whose canonical path lies in the installer folder
// or below it, starts it in a session of its own without arguments, and asks
// the shell to end the program with status 0.
Result<void> install_update(Shell& shell, const std::string& path);

// "Could not launch update installer: {}" with the system's description.
std::string installer_launch_error(int error_number);

}  // namespace quorvel::desktop
