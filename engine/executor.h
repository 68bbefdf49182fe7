// The node executor: runs one node of the instance along one outgoing edge and keeps
// its books (edge states, node result, instance log, end of instance). Decisions never
// come here. Called by the walk on the run's thread.
#pragma once
#include <string>

#include "run.h"

namespace vlt::engine {

// A node's row in WF_PROCESS_NODE: NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC,
// CREATE_OR_APPEND and VAL; all empty when the node has no row.
struct NodeDefinition {
  std::string type, end, sync, mode, definition;
};

// The definition of `node` in the run's process. The walk reads it once per step and
// hands it on, so that the row is not read again here.
NodeDefinition readDefinition(const Run& run, const std::string& node);

// Runs node `node`, whose definition is `d`, along the edge to `next`. Returns true when
// the walk may go on, false when the run must stop (a completed successor was re-armed,
// or a synchronous SubProcess now waits for its child). Failing statements are reported
// and skipped.
bool runNode(Run& run, const std::string& node, const NodeDefinition& d, const std::string& next);

// The PARMETC of a SubProcess node's child, from the node's items and the parent's
// PARMS names and command line.
std::string childParmetc(const Run& run, const std::string& definition,
                         const std::string& parentParms);

}  // namespace vlt::engine
