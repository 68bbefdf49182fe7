#include "step.h"

namespace vlt::engine {

bool runStep(EngineDb& db, const std::function<void()>& writes) {
  const ExecOutcome begun = db.begin();
  if (!begun.ok) {
    db.systemLog(sqlErrorReport("BEGIN", begun.message));
    writes();
    return true;
  }
  writes();
  const ExecOutcome committed = db.commit();
  if (committed.ok) return true;
  db.rollback();
  db.systemLog(sqlErrorReport("COMMIT", committed.message));
  return false;
}

}  // namespace vlt::engine
