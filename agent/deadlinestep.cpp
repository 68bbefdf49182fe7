// The tick's last step: the deadline scan records the missed targets, then this agent
// claims the recorded ones nobody has started (its own, another agent's, the
// administrator's) and starts an engine for each, which runs the handling node.
#include "deadlines.h"
#include "replies.h"
#include "service.h"

namespace vlt::agent {

void TVeltaraAgent::deadlineScan() {
  runDeadlineScan(dm_);
  for (const DeadlineHit& hit : claimHandlerRuns(dm_)) {
    const std::string instance = std::to_string(hit.instance);
    std::vector<std::string> args = {profile_, hit.process, instance};
    for (auto& word : splitAtBlanks(hit.parmetc)) args.push_back(std::move(word));
    const Status s = engines_.start(args, EngineStarter::key(hit.process, instance));
    if (!s.ok()) {
      logError("The engine could not be started: " + s.message());
      releaseHandlerRun(dm_, hit);  // a later tick tries again
    }
  }
}

}  // namespace vlt::agent
