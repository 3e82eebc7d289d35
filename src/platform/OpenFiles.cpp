#include "OpenFiles.h"

#include <sys/resource.h>

namespace quorvel {

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);  // without it, work stops at the old limit with a clear error
}

}  // namespace quorvel
