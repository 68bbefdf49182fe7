// Handler runs: an engine that an agent started for a missed deadline target (claimed
// in WF_METRIC_HIT, see deadlines.h) takes the target, arms the handling node's edges
// and walks only the handler's path; the instance's other pending edges wait for the
// event they wait for (a reply would otherwise meet a decision with a stale answer).
#pragma once
#include <set>
#include <string>

#include "run.h"

namespace vlt::engine {

// Takes the claimed, not yet taken targets of the run's instance and arms their handling
// nodes. Returns the handling nodes; empty for an ordinary run.
std::set<std::string> takeHandlers(Run& run);

}  // namespace vlt::engine
