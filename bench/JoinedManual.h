#pragma once
// Four large texlive manuals of Debian's doc packages joined page by page with
// qpdf: 4,454 pages, 68 MB, the largest real document the benches read.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "MadeFiles.h"

namespace quorvel::bench {

// The manuals under `manuals` (/usr/share/doc/texlive-doc as installed).
inline std::vector<std::filesystem::path> joined_manual_parts(const std::filesystem::path& manuals) {
    return {manuals / "latex/base/source2e.pdf", manuals / "latex/l3kernel/source3.pdf",
            manuals / "latex/glossaries-extra/glossaries-extra-manual.pdf", manuals / "latex/pgfplots/pgfplots.pdf"};
}

// Makes `joined` from the parts where it is missing.
inline void make_joined_manual(const std::filesystem::path& joined, const std::vector<std::filesystem::path>& parts) {
    make_once(joined, [&](const std::filesystem::path& to) {
        std::string command = "qpdf --empty --pages";
        for (const auto& part : parts) command += " '" + part.string() + "'";
        command += " -- '" + to.string() + "' 2>/dev/null";
        // qpdf's exit status 3 means warnings only.
        const int status = std::system(command.c_str());
        return status == 0 || WEXITSTATUS(status) == 3;
    });
}

}  // namespace quorvel::bench
