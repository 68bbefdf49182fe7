/*
 * Runs the bookkeeping statements on WF_INSTANCE and WF_INSTANCE_NODE over the workflow
 * connection, keyed by the run's process and instance (plus node, or node and next node) through
 * the Run's key helpers.
 */
#include "books.h"

namespace vlt::engine {

void setInstanceStatus(EngineDb& db, const std::string& process, long long instance,
                       const std::string& status) {
  db.exec(Db::Workflow, "update WF_INSTANCE set STATUS = :1 where PROCESS = :2 and INSTANCE = :3",
          {Param::Text(status), Param::Text(process), Param::Int(instance)});
}

void completeEdge(const Run& run, const std::string& node, const std::string& next) {
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = 'CMP' where PROCESS = :1 and "
              "INSTANCE = :2 and NODE = :3 and NEXT_NODE = :4",
              run.edgeKey(node, next));
}

bool resetIfCompleted(const Run& run, const std::string& node, const std::string& status) {
  // Rows without a NEXT_NODE are no edges: they stay INI and say nothing here.
  const std::string first = run.firstValue(
      Db::Workflow,
      "select NODE_STATUS from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and "
      "NODE = :3 and NEXT_NODE is not null",
      run.nodeKey(node));
  // Only the first returned edge row decides; any status but "CMP" returns false before anything
  // is written.
  if (first != "CMP") return false;
  Params p = {Param::Text(status)};
  // The status takes :1, so the node key's process, instance and node follow as :2 to :4.
  for (const Param& k : run.nodeKey(node)) p.push_back(k);
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = :1 where PROCESS = :2 and INSTANCE = :3 "
              "and NODE = :4 and NEXT_NODE is not null",
              p);
  return true;
}

void settleRowsWithoutEdge(const Run& run) {
  // The "<> 'INI'" filter leaves rows already INI alone.
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = 'INI' where PROCESS = :1 and "
              "INSTANCE = :2 and NEXT_NODE is null and NODE_STATUS <> 'INI'",
              run.instanceKey());
}

}  // namespace vlt::engine
