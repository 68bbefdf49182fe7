/*
 * Drives one engine run: prints the banner (and usage when no argument follows the program path),
 * connects to the workflow database with the profile in args[1], then to the corporate one, fills
 * the Run from the arguments and the agent's environment, then starts the instance, walks it and
 * releases its claim.
 */
#include "engine.h"

#include <cstdlib>
#include <string_view>

#include "banner.h"
#include "claims.h"
#include "instance.h"
#include "ownership.h"
#include "run.h"
#include "walk.h"

namespace vlt::engine {

int runEngine(const std::vector<std::string>& args, EngineHost& host, std::ostream& console) {
  for (const std::string& line : bannerLines()) console << line << '\n';
  if (args.size() <= 1) {
    for (const std::string& line : usageLines()) console << line << '\n';
    console.flush();
    return 0;
  }
  console.flush();
  // This failure goes to the console, because the system log writes through this connection.
  if (const auto failure = host.connectWorkflow(args[1])) {
    console << "Unable to connect to the workflow database: " << *failure << '\n';
    console.flush();
    return 0;
  }
  if (const auto failure = host.connectCorporate()) {
    host.db().systemLog("Could not connect to the corporate database:" + *failure);
    return 0;
  }
  Run run{host.db(), args, args.size() > 2 ? args[2] : std::string(), 0};
  std::string malformed;
  run.handover = handoverFromEnvironment(&malformed);
  const char* agentRun = std::getenv(kAgentRunEnv);
  const std::string why = agentRun != nullptr ? agentRun : "";
  run.pendingRun = why == kAgentRunPending;
  run.waitsForInstance = why == kAgentRunRequest || why == kAgentRunReply;
  if (why == kAgentRunRequest && malformed.empty()) {
    run.request = requestFromEnvironment(&malformed);
  }
  if (host.db().claims() != nullptr) {
    run.owner = claimOwner("engine");
    run.claimTtl = claimLifetime(run);
  }
  forgetAgentEnvironment();
  // Malformed handover or request text stops the run before any instance starts.
  if (!malformed.empty()) {
    host.db().systemLog(malformed);
    return 0;
  }
  if (!startInstance(run)) return 0;
  walk(run);
  releaseInstanceClaim(run);
  return 0;
}

}  // namespace vlt::engine
