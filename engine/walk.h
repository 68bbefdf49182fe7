// The walk over one instance's edge rows: takes pending edges, runs nodes through the
// executor, routes decisions, and sets the instance status by the loop mode when the
// run stops or no pending edge is left. Called once per run on the run's thread.
#pragma once
#include "run.h"

namespace vlt::engine {

// Walks run.instance of run.process until an early stop or the end of the walk.
void walk(Run& run);

}  // namespace vlt::engine
