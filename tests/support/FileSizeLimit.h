#pragma once
// Work run in a child process whose files may not grow past a limit: the
// write that passes it fails ("File too large"), at a point the test chooses
// by the sizes of the outputs. At that moment a file can be moved over
// another, as someone who may write into the folder could: after the earlier
// outputs were finished and before the failure is handled.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel::test {

struct Swap {
    std::filesystem::path from, to;
};

namespace file_size_limit {

// Read by the signal handler only: paths copied before the limit is set.
inline char swap_from[4096];
inline char swap_to[4096];
inline volatile sig_atomic_t swapped = 0;

inline void swap_once(int) {
    if (swapped) return;
    swapped = 1;
    ::rename(swap_from, swap_to);
}

}  // namespace file_size_limit

// True when `work` answered true in the child.
inline bool run_with_file_size_limit(rlim_t limit, const std::function<bool()>& work,
                                     const std::optional<Swap>& swap = std::nullopt) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        if (swap) {
            std::snprintf(file_size_limit::swap_from, sizeof file_size_limit::swap_from, "%s", swap->from.c_str());
            std::snprintf(file_size_limit::swap_to, sizeof file_size_limit::swap_to, "%s", swap->to.c_str());
            action.sa_handler = file_size_limit::swap_once;
        }
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGXFSZ, &action, nullptr);
        rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorvel::test
