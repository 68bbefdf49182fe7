#include "request.h"

#include <errno.h>
#include <unistd.h>

#include "claims.h"
#include "procs.h"
#include "run.h"
#include "schema.h"

namespace vlt::engine {
namespace {

// The agent ended without a word: the run takes its claim on the request over (unless
// another agent has taken it after its lifetime, and acts on the request instead) and
// deletes the request itself. True when the run is to act.
bool deleteForTheAgent(Run& run, const RequestValues& request) {
  Claims* claims = run.db.claims();
  if (claims == nullptr || !claims->adopt(kClaimRequest, request.claimKey, request.claimOwner,
                                          run.owner, run.claimTtl)) {
    if (claims != nullptr && !claims->lastError().empty()) {
      run.db.systemLog("The agent ended before it could hand over the request for process " +
                       run.process + ", and its claim could not be taken over (" +
                       claims->lastError() + "); the request stays for a later tick.");
    }
    return false;
  }
  const auto integrations = [&](std::string_view id) {
    return run.db.setting(std::string(schema::kIntegrations), std::string(id));
  };
  const std::string sql = requestDeleteSql(
      run.db.setting(std::string(schema::kConnections), std::string(schema::kCorpType)),
      integrations(schema::kInterfaceTable), integrations(schema::kParmProcess),
      integrations(schema::kParmInstance), integrations(schema::kParmCustom));
  Params params;
  for (const auto* v : {&request.process, &request.instance, &request.custom}) {
    params.push_back(*v ? Param::Text(**v) : Param::Null());
  }
  // Deleted now, or already by the agent before it ended: either way the run acts.
  const ExecOutcome deleted = run.db.tryExec(Db::Corporate, sql, params);
  if (deleted.ok) return true;
  claims->drop(kClaimRequest, request.claimKey, run.owner);
  run.db.systemLog("The agent ended before it could hand over the request for process " +
                   run.process + ", and the engine could not delete it either (" + deleted.message +
                   "); the request stays for a later tick.");
  return false;
}

}  // namespace

bool takeRequest(Run& run) {
  char word = 0;
  ssize_t n = 0;
  while ((n = read(STDIN_FILENO, &word, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1) return word == 'y';
  return deleteForTheAgent(run, *run.request);
}

}  // namespace vlt::engine
