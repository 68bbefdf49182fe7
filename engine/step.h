// One engine step as one transaction on the workflow database: the writes of instance
// start (the instance row with its edge rows), and of the walk (every node run with its
// books, the decisions, the early stop or the end of the walk) are kept all together or
// not at all, so a run that dies in the middle of a step leaves the step undone, and
// the next run takes it up again.
// On the run's thread.
#pragma once
#include <functional>

#include "enginedb.h"

namespace vlt::engine {

// Begins a transaction, runs `writes`, commits. True when the step's writes are
// committed. A failed begin is reported and `writes` runs without a transaction, as
// every statement did before. A failed commit is reported, the transaction is rolled
// back and the answer is false: the step is undone, and the caller ends the run without
// writing anything more, so that the next run repeats the step. `writes` reports its own
// failing statements and goes on, like every statement of the engine. What it does
// outside the database (an Email node's message, a File node's file, a Script node's
// program) is not undone: a step repeated after a failed commit or a crash does it again.
bool runStep(EngineDb& db, const std::function<void()>& writes);
// The same for a step that may find out at its end that it must not be kept: `writes`
// returns false, and the transaction is rolled back (false) instead of committed. With
// `refused` given, a refused commit is not reported but its message is put there.
bool runStepIf(EngineDb& db, const std::function<bool()>& writes, std::string* refused = nullptr);

}  // namespace vlt::engine
