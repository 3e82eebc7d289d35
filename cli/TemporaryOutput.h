#pragma once
// A result on its way to its output file. It is written under a short hidden
// name of its own, ".quorvel-XXXXXXXX.tmp", in the folder of the file it will
// replace, so that the output may carry any name the file system accepts, and
// is then renamed onto that file. It carries the temporaries' mark until then,
// so that a later run can remove it if this one is ended by force. While this
// process holds it, the file is locked (other runs leave it alone), and SIGINT
// or SIGTERM removes it before the signal ends the process.
#include <sys/types.h>

#include <filesystem>

#include "Result.h"

namespace quorvel::cli {

struct TemporaryOutput {
    std::filesystem::path path;
    int fd = -1;  // holds the lock
    mode_t mode = 0;  // the permission bits of a new output

    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    // Removes the file unless it was moved into place.
    ~TemporaryOutput();
};

// The file that writing `output` changes: the end of the chain of links that
// `output` names (which need not exist yet), or `output` itself.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& output);

// Creates the temporary file, empty and open for reading and writing, in
// `folder` (the working folder when empty), with `permissions` reduced by the
// umask; the result is written through `fd`, never by the file's name.
Result<void> create_temporary_output(TemporaryOutput& temporary, const std::filesystem::path& folder,
                                     std::filesystem::perms permissions);

// Gives the file the permission bits of the regular file at `target`, when
// there is one, and renames it onto `target`; fails when its name no longer
// holds the file that was written.
Result<void> move_into_place(TemporaryOutput& temporary, const std::filesystem::path& target);

// Removes the temporary files in `folder` that carry the mark and that no
// running program holds: what a run ended by force (or by a crash) left
// behind. A file that merely has such a name is never touched.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace quorvel::cli
