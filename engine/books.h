// Bookkeeping statements on instance and edge rows that start-up, the walk and the node
// executor share. Called on the run's thread; a failing statement is reported by the SQL
// runner and skipped, like every statement of the engine.
#pragma once
#include <string>

#include "run.h"

namespace vlt::engine {

// Sets the STATUS of `instance` of `process`: the run's own instance or its parent.
void setInstanceStatus(EngineDb& db, const std::string& process, long long instance,
                       const std::string& status);

// Marks the edge node -> next of the run's instance completed.
void completeEdge(const Run& run, const std::string& node, const std::string& next);

// When the first edge row of `node` is completed, gives every edge of the node `status`
// and returns true; returns false and changes nothing otherwise. Rows without a
// NEXT_NODE are no edges: they are neither read nor changed.
bool resetIfCompleted(const Run& run, const std::string& node, const std::string& status);

// Sets every row of the run's instance that has no NEXT_NODE back to INI. Such rows are
// never taken; left pending (as instances of earlier versions may have them) they would
// keep the instance pending to the agent's pending scan for ever.
void settleRowsWithoutEdge(const Run& run);

}  // namespace vlt::engine
