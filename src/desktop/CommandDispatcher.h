#pragma once
// The single entry through which the page reaches the back-end.
#include "Shell.h"

namespace quorvel::desktop {

struct JobControl;

// True when `request.name` is a command; the reply is then called exactly once,
// at once for synchronous commands or later, from another thread, for the
// asynchronous ones. False for any other name: the reply is not called and the
// shell answers with its own not-found text.
bool dispatch_command(const CommandRequest& request, CommandReply reply, Shell& shell, JobControl& jobs);

}  // namespace quorvel::desktop
