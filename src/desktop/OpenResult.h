#pragma once
// Handing a produced file or folder to the desktop.
#include <string>

#include "Launcher.h"
#include "Result.h"

namespace quorvel::desktop {

// The path is made canonical first ("Result path no longer exists" when that
// fails). Reveal shows a file selected in its folder, or a folder itself;
// otherwise the default handler opens it. Does not wait for the program.
Result<void> open_result(const std::string& path, bool reveal, Launcher& launcher);

}  // namespace quorvel::desktop
