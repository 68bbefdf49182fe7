#include "handlers.h"

#include <cstdlib>

namespace vlt::engine {

std::set<std::string> takeHandlers(Run& run) {
  std::set<std::string> handlers;
  const std::vector<Row> rows = run.db.open(
      Db::Workflow,
      "select FROM_NODE, TO_NODE, HOURS, cast(FROM_DONE as char(19)), HANDLE_NODE from "
      "WF_METRIC_HIT where PROCESS = :1 and INSTANCE = :2 and STARTED is not null and RAN is "
      "null and HANDLE_NODE is not null",
      run.instanceKey());
  for (const Row& row : rows) {
    if (row.size() < 5 || !row[0] || !row[1] || !row[2] || !row[3] || !row[4]) continue;
    Params key = run.instanceKey();
    key.push_back(Param::Text(*row[0]));
    key.push_back(Param::Text(*row[1]));
    key.push_back(Param::Int(std::strtoll(row[2]->c_str(), nullptr, 10)));
    key.push_back(Param::Text(*row[3]));
    // Of two engines for the same instance, the one that changes RAN runs the handler.
    const long long taken = run.db.exec(
        Db::Workflow,
        "update WF_METRIC_HIT set RAN = now() where PROCESS = :1 and INSTANCE = :2 and "
        "FROM_NODE = :3 and TO_NODE = :4 and HOURS = :5 and FROM_DONE = :6 and RAN is null",
        key);
    if (taken != 1) continue;
    // Every edge, completed ones too: a handler that ran for an earlier target runs
    // again for this one. A row without a NEXT_NODE is no edge.
    run.db.exec(Db::Workflow,
                "update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where PROCESS = :1 and "
                "INSTANCE = :2 and NODE = :3 and NEXT_NODE is not null",
                run.nodeKey(*row[4]));
    handlers.insert(*row[4]);
  }
  return handlers;
}

}  // namespace vlt::engine
