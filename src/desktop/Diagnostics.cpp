/*
 * Builds a short text from the version and the architecture and writes it under a free name; the
 * output folder is used only for the file's path and never enters the text.
 */
#include "Diagnostics.h"

#include <sys/utsname.h>

#include "FileSystem.h"
#include "OutputName.h"

namespace quorvel::desktop {

namespace {

// Settled at compile time for the listed processors, so a 32-bit x86 build answers "x86" even on a
// 64-bit machine.
std::string architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#else
    // For other processors the running system is asked instead.
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
#endif
}

}  // namespace

std::string diagnostics_text(const std::string& version) {
    return "Quorvel diagnostics\nversion=" + version + "\nos=linux\narch=" + architecture() +
           "\nprivacy=No PDF content or file paths included\n";
}

Result<std::string> export_diagnostics(const std::string& output_dir, const std::string& version) {
    const auto path = unique_output_path(output_dir, "quorvel-diagnostics.txt");
    if (auto written = write_new_file(path, diagnostics_text(version)); !written) return fail(written.error());
    return display_path(path);
}

}  // namespace quorvel::desktop
