#pragma once
// The application's record of the running batch: its cancel flag, or nothing
// while no batch runs. One instance lives as long as the application.
#include <atomic>
#include <memory>

#include "Guarded.h"

namespace quorvel::desktop {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct JobControl {
    Guarded<CancelFlag> active;
};

}  // namespace quorvel::desktop
