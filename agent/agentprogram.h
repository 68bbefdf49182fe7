// vltagent's whole program behind main(): the switches, the registration, and the
// service run in the foreground. Shared by the program and by a test build that
// shortens the timing. Call once, from main's thread, before any other thread starts.
#pragma once

#include <string>
#include <vector>

#include "mailbox.h"
#include "service.h"

namespace vlt::agent {

// Runs the agent for `args` (after the program's name). Returns the exit status: 0
// after a stop or a successful registration, 1 when the start or the registration
// failed, 2 for a command line it does not understand. `mailbox` may be nullptr.
int runAgentProgram(const std::vector<std::string>& args, const AgentTiming& timing,
                    Mailbox* mailbox);

}  // namespace vlt::agent
