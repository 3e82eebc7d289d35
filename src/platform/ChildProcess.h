#pragma once
// Children the programs start and do not wait for.
#include <sys/types.h>

namespace quorvel {

// Waits for the child on a detached thread of its own, so that it leaves no
// zombie behind and the caller goes on at once.
void reap_in_background(pid_t pid);

}  // namespace quorvel
