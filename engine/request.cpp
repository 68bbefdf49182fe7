#include "request.h"

#include <errno.h>
#include <unistd.h>

#include "claims.h"
#include "procs.h"
#include "run.h"
#include "schema.h"

namespace vlt::engine {

bool takeRequest(Run& run) {
  char word = 0;
  ssize_t n = 0;
  while ((n = read(STDIN_FILENO, &word, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1) return word == 'y';
  std::string error;
  const std::optional<RequestValues> request = requestFromEnvironment(&error);
  if (!request) {
    run.db.systemLog(error);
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
  for (const auto* v : {&request->process, &request->instance, &request->custom}) {
    params.push_back(*v ? Param::Text(**v) : Param::Null());
  }
  const ExecOutcome deleted = run.db.tryExec(Db::Corporate, sql, params);
  if (deleted.ok) return true;
  run.db.systemLog("The agent ended before it could delete the request for process " + run.process +
                   ", and the engine could not delete it either (" + deleted.message +
                   "); the request stays for a later tick.");
  return false;
}

}  // namespace vlt::engine
