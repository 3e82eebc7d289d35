#pragma once
// A short text about the program and its platform that a user can send with
// a report; it holds no document content and no path.
#include <string>

#include "Result.h"

namespace quorvel::desktop {

// "linux", and the processor architecture the program was built for.
std::string diagnostics_text(const std::string& version);

// Writes "quorvel-diagnostics.txt" (or a numbered name) into an existing
// folder, never over a file that exists; answers the written path.
Result<std::string> export_diagnostics(const std::string& output_dir, const std::string& version);

}  // namespace quorvel::desktop
