/*
 * `runStep` wraps `runStepIf` with writes that always ask to be kept, so both share one begin,
 * commit and rollback path.
 */
#include "step.h"

namespace vlt::engine {

bool runStep(EngineDb& db, const std::function<void()>& writes) {
  return runStepIf(db, [&] {
    writes();
    return true;
  });
}

bool runStepIf(EngineDb& db, const std::function<bool()>& writes, std::string* refused) {
  const ExecOutcome begun = db.begin();
  if (!begun.ok) {
    db.systemLog(sqlErrorReport("BEGIN", begun.message));
    // Without a transaction there is nothing to roll back, so the writes' own answer is returned.
    return writes();
  }
  if (!writes()) {
    db.rollback();
    return false;
  }
  const ExecOutcome committed = db.commit();
  if (committed.ok) return true;
  // The rollback after a refused commit ends the transaction state before false is returned.
  db.rollback();
  if (refused) {
    *refused = committed.message;
  } else {
    db.systemLog(sqlErrorReport("COMMIT", committed.message));
  }
  return false;
}

}  // namespace vlt::engine
