// The node executor: runs one node of the instance along one outgoing edge and keeps
// its books (edge states, node result, instance log, end of instance). Decisions never
// come here. Called by the walk on the run's thread.
#pragma once
#include <string>

#include "run.h"

namespace vlt::engine {

// Runs node `node` along the edge to `next`. Returns true when the walk may go on,
// false when the run must stop (a completed successor was re-armed, or a synchronous
// SubProcess now waits for its child). Failing statements are reported and skipped.
bool runNode(Run& run, const std::string& node, const std::string& next);

// The PARMETC of a SubProcess node's child, from the node's items and the parent's
// PARMS names and command line.
std::string childParmetc(const Run& run, const std::string& definition,
                         const std::string& parentParms);

}  // namespace vlt::engine
