/*
 * Collects a child's exit status with a blocking wait on a detached thread, retrying after
 * signals.
 */
#include "ChildProcess.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace quorvel {

void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace quorvel
