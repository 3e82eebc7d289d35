#pragma once

namespace quorvel {

// Documents are read from their open files while the work runs, so a merge
// holds every input open at once: the soft limit of open files (often 1,024)
// is raised to the hard limit the system grants, at the start of a program.
void raise_open_file_limit();

}  // namespace quorvel
