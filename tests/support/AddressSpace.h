#pragma once
// Running a piece of work with a bounded address space, so that a test of
// hostile input cannot itself take gigabytes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <new>

namespace quorvel::test {

// Set in the child when an allocation failed, whether or not the code under
// test caught the failure and went on.
inline bool allocation_refused = false;

// Runs `body` in a child process whose address space may grow by no more than
// `extra` bytes; true when it returned true and never tried to grow further.
inline bool within_address_space(std::size_t extra, const std::function<bool()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        std::set_new_handler([] {
            allocation_refused = true;
            throw std::bad_alloc();
        });
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + extra;
        bool ok = false;
        if (::setrlimit(RLIMIT_AS, &limit) == 0) {
            try {
                ok = body();
            } catch (...) {
            }
        }
        ::_exit(ok && !allocation_refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorvel::test
