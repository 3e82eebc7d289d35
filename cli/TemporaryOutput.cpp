#include "TemporaryOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "FileSystem.h"
#include "TemporaryFiles.h"

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = ".quorvel-";
constexpr std::string_view SUFFIX = ".tmp";
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM};

// The file a signal handler removes; only async-signal-safe code reads it.
char pending_path[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

void remove_pending_and_end(int signal) {
    if (pending) ::unlink(pending_path);
    // End the way the signal would have ended the process without us.
    ::signal(signal, SIG_DFL);
    sigset_t own;
    ::sigemptyset(&own);
    ::sigaddset(&own, signal);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void install_handlers_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : ENDING_SIGNALS) {
        struct sigaction current {};
        // A signal the process was started to ignore stays ignored.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_end;
        ::sigemptyset(&action.sa_mask);
        for (int other : ENDING_SIGNALS) ::sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the ending signals back while the pending path and the file on disk
// change together; one that arrives meanwhile is handled at the end.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (int signal : ENDING_SIGNALS) ::sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

void set_pending(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= sizeof pending_path) return;
    std::memcpy(pending_path, text.c_str(), text.size() + 1);
    pending = 1;
}

bool is_temporary_name(std::string_view name) {
    if (name.size() != PREFIX.size() + 8 + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX))
        return false;
    for (char c : name.substr(PREFIX.size(), 8))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

void release(TemporaryOutput& temporary) {
    pending = 0;
    temporary.path.clear();
    if (temporary.fd >= 0) ::close(temporary.fd);
    temporary.fd = -1;
}

}  // namespace

TemporaryOutput::~TemporaryOutput() {
    if (path.empty()) return;
    SignalsHeld held;
    remove_open_file(path, fd);
    release(*this);
}

Result<fs::path> resolve_links(const fs::path& output) {
    fs::path path = output;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        fs::path target = fs::read_symlink(path, error);
        if (error) return fail(os_error_text(error));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(os_error_text(ELOOP));
}

Result<void> create_temporary_output(TemporaryOutput& temporary, const fs::path& folder, fs::perms permissions) {
    install_handlers_once();
    // The mark needs the owner's write bit: a read-only output has it while it
    // is a temporary and loses it on its way into place.
    const bool writable = (permissions & fs::perms::owner_write) != fs::perms::none;
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        auto file = open_unique_file(folder, std::string(PREFIX), std::string(SUFFIX), permissions | fs::perms::owner_write);
        if (!file) return fail(file.error());
        // Another run's clean-up may take a file in the moment between its
        // creation and its lock, and then removes it: use another name.
        const bool taken = ::flock(file->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (taken || !names_open_file(file->path, file->fd)) {
            ::close(file->fd);
            continue;
        }
        set_pending(file->path);
        temporary.path = std::move(file->path);
        temporary.fd = file->fd;
        // Unmarked (where the file system keeps no mark), a file left behind stays.
        (void)put_temporary_mark(temporary.fd);
        struct stat created {};
        if (::fstat(temporary.fd, &created) != 0) return fail(os_error_text(errno));
        temporary.mode = created.st_mode & (writable ? 07777 : 07777 & ~S_IWUSR);
        return {};
    }
    return fail(os_error_text(EEXIST));
}

Result<void> move_into_place(TemporaryOutput& temporary, const fs::path& target) {
    struct stat existing {}, written {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = replaces ? existing.st_mode & 07777 : temporary.mode;
    SignalsHeld held;
    if (auto ours = check_names_open_file(temporary.path, temporary.fd); !ours) return ours;
    // The mark goes before the bits, which may take away the write bit it needs.
    take_temporary_mark(temporary.fd);
    if (::fstat(temporary.fd, &written) != 0 || ((written.st_mode & 07777) != mode && ::fchmod(temporary.fd, mode) != 0))
        return fail(os_error_text(errno));
    if (auto moved = rename_replacing(temporary.path, target); !moved) return moved;
    release(temporary);
    return {};
}

void remove_stale_temporaries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return;
    for (fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) return;
        const fs::path path = listing->path();
        if (!is_temporary_name(path.filename().native())) continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Only the program's own files carry the mark; the lock is free once
        // the program that made one has ended.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && carries_temporary_mark(fd) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_open_file(path, fd))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

}  // namespace quorvel::cli
