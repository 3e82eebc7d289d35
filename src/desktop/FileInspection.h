#pragma once
// What the page learns about files before it queues them: the PDFs named on
// the command line and the sizes of given paths. Names and sizes only; no
// file is opened.
#include <string>
#include <vector>

#include "Shell.h"

namespace quorvel::desktop {

// The arguments that name existing regular files whose lower-cased name ends
// in ".pdf", as passed and in order. Arguments that are not UTF-8 cannot
// reach the page as text and are left out.
std::vector<std::string> startup_files(const std::vector<std::string>& arguments);

// Path -> size in bytes, 0 when the size cannot be read.
Json inspect_files(const std::vector<std::string>& paths);

}  // namespace quorvel::desktop
