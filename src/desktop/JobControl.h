#pragma once
// Stand-in for the batch job's managed state until the back-end lands.

namespace quorvel::desktop {

struct JobControl {};

}  // namespace quorvel::desktop
