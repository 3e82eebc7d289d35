#include "InstallerLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <optional>
#include <vector>

#include "ChildProcess.h"
#include "FileSystem.h"
#include "InstallerFolder.h"

extern char** environ;

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

// Component by component, so that "updates-old" is not inside "updates".
bool lies_below(const fs::path& file, const fs::path& folder) {
    auto part = file.begin();
    for (const auto& component : folder) {
        if (part == file.end() || *part != component) return false;
        ++part;
    }
    return part != file.end();
}

// "/usr/local" when this program is "/usr/local/bin/quorvel"; nothing when it
// does not run from a "bin" folder.
std::optional<std::string> running_program_prefix() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.parent_path().filename() != "bin") return std::nullopt;
    return program.parent_path().parent_path().native();
}

// Ours, less any prefix the program itself was given, plus the one it runs from.
std::vector<std::string> installer_environment() {
    const std::string variable = std::string(INSTALL_PREFIX_VARIABLE) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!std::string_view(*entry).starts_with(variable)) environment.emplace_back(*entry);
    if (auto prefix = running_program_prefix()) environment.push_back(variable + *prefix);
    return environment;
}

// A new session with default signal handling, no terminal input and no
// descriptor of ours past the standard three; not waited for here.
Result<void> start_installer(const fs::path& installer) {
    std::vector<std::string> environment = installer_environment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = installer.native();
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int status = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) return fail(installer_launch_error(status));
    reap_in_background(pid);
    return {};
}

}  // namespace

std::string installer_launch_error(int error_number) {
    return "Could not launch update installer: " + os_error_text(error_number);
}

Result<void> install_update(Shell& shell, const std::string& path) {
    std::error_code error;
    const fs::path installer = fs::canonical(path, error);
    if (error || path.empty()) return fail("Downloaded installer no longer exists");
    auto folder = installer_folder(shell);
    if (!folder) return fail(folder.error());
    const fs::path canonical_folder = fs::canonical(*folder, error);
    if (error) return fail(os_error_text(error));

    std::string name = installer.filename().native();
    if (valid_utf8(name) != name) name.clear();
    if (!lies_below(installer, canonical_folder) || !name.starts_with(INSTALLER_PREFIX) ||
        !name.ends_with(INSTALLER_SUFFIX))
        return fail("Invalid update installer path");

    if (auto started = start_installer(installer); !started) return started;
    // The shell ends its event loop once this command has answered.
    shell.exit_application(0);
    return {};
}

}  // namespace quorvel::desktop
