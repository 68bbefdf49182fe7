#include "walk.h"

#include <set>

#include "binds.h"
#include "bindtext.h"
#include "books.h"
#include "decision.h"
#include "executor.h"
#include "handlers.h"
#include "ownership.h"
#include "retry.h"
#include "step.h"
#include "text.h"

namespace vlt::engine {
namespace {

// Step 1: the first pending edge's node that is not known to lead nowhere; in a
// handler run (`reach` given), of the nodes the handlers' paths have reached.
std::optional<std::string> pendingNode(const Run& run, const std::set<std::string>& dead,
                                       const std::set<std::string>* reach) {
  const std::vector<Row> rows =
      run.db.open(Db::Workflow,
                  "select NODE from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and "
                  "NODE_STATUS = 'PND'",
                  run.instanceKey());
  for (const Row& row : rows) {
    const std::string node = row.empty() ? std::string() : row[0].value_or("");
    if (!dead.count(node) && (!reach || reach->count(node))) return node;
  }
  return std::nullopt;
}

// Step 2: the next node of the current node's first open edge. A row whose NEXT_NODE
// is NULL is no edge; it is passed over so that it cannot be taken again and again.
std::optional<std::string> openEdge(const Run& run, const std::string& current) {
  const std::vector<Row> rows =
      run.db.open(Db::Workflow,
                  "select NEXT_NODE, NODE_STATUS from WF_INSTANCE_NODE where PROCESS = :1 and "
                  "INSTANCE = :2 and NODE = :3 and NODE_STATUS not in ('CMP','ABC')",
                  run.nodeKey(current));
  for (const Row& row : rows) {
    if (!row.empty() && row[0]) return *row[0];
  }
  return std::nullopt;
}

// HLD when the loop mode is not 0 ("Wait"), PND for 0 ("Poll"); a missing row or value
// reads as 0.
std::string loopStatus(const Run& run) {
  const std::string mode =
      run.firstValue(Db::Workflow, "select LOOP_MODE from WF_PROCESS where PROCESS = :1",
                     {Param::Text(run.process)});
  return std::strtoll(mode.c_str(), nullptr, 10) != 0 ? "HLD" : "PND";
}

// The early stop and the end of the walk end with the instance's status, which also
// gives the claim back: false when the claim was not the run's any more.
bool earlyStop(Run& run) {
  settleRowsWithoutEdge(run);
  return closeInstance(run, loopStatus(run), false);
}

bool endOfWalk(Run& run) {
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where PROCESS = :1 and "
              "INSTANCE = :2 and NODE_STATUS = 'ABC'",
              run.instanceKey());
  settleRowsWithoutEdge(run);
  return closeInstance(run, loopStatus(run), true);
}

// The test value of a decision: a parameter test reads the argument exactly as
// passed (position 3 is not the instance number here).
std::string testValue(const Run& run, const std::string& test) {
  return referenceValue(run, test, false);
}

// The decision step for the edge current->next; returns the node the walk continues
// from (next when an item matched, else the decision itself).
std::string decide(Run& run, const std::string& current, const std::string& next,
                   const std::string& definition) {
  completeEdge(run, current, next);
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where PROCESS = :1 and "
              "INSTANCE = :2 and NODE = :3 and NEXT_NODE <> :4 and NODE_STATUS <> 'CMP'",
              run.edgeKey(current, next));
  const DecisionDefinition decision = parseDecision(definition);
  if (!matchDecision(decision, next, testValue(run, decision.test))) return current;
  // Routed back into a completed node: its edges wait as ABC until the end of the walk.
  resetIfCompleted(run, next, "ABC");
  return next;
}

// The walk proper, steps 1 to 6 with the early stop and the end of the walk; false when
// it must not be kept (the instance's claim was lost).
bool walkInstance(Run& run) {
  std::set<std::string> dead;  // pending nodes whose rows lead nowhere in this run
  std::set<std::string> reach = takeHandlers(run);
  const std::set<std::string>* handlerPaths = reach.empty() ? nullptr : &reach;
  std::optional<std::string> current = pendingNode(run, dead, handlerPaths);
  while (current) {
    // A walk that lost its instance's claim stops before its next step.
    if (!keepInstanceClaim(run)) return false;
    reach.insert(*current);
    const std::optional<std::string> next = openEdge(run, *current);
    if (!next) {
      dead.insert(*current);
      current = pendingNode(run, dead, handlerPaths);
      continue;
    }
    const NodeDefinition d = readDefinition(run, *current);
    if (d.type == "Decision") {
      current = decide(run, *current, *next, d.definition);
      continue;
    }
    if (!runNode(run, *current, d, *next)) return earlyStop(run);
    current = *next;
  }
  return endOfWalk(run);
}

}  // namespace

void walk(Run& run) {
  // The whole walk is one transaction. Its progress lives in the rows only where the
  // walk starts over from a pending edge, and not even there once an end node has
  // completed the instance while other branches are still to run in this run (a
  // completed instance is never taken up again by the agent): a commit anywhere before
  // the walk's end could leave work that no later run does. A run that dies, or whose
  // commit fails, leaves the instance as it found it, and the next run walks it again.
  // The instance's claim goes back in the same transaction, and only while it is still
  // this run's: a run that stalled beyond the claim's lifetime, while another engine
  // took the instance over, leaves the walk to that engine.
  // A commit that a cluster refuses (a write conflict with another node) is tried again
  // as a whole, a bounded number of times after a random pause, while the walk did
  // nothing outside the workflow database; otherwise the next run walks it again.
  std::string refused;
  const Attempt outcome = retryOnConflict([&] {
    refused.clear();
    run.claimError.clear();
    run.outsideEffects = false;
    const auto walkOnce = [&] { return walkInstance(run); };
    const bool kept = runStepIf(run.db, walkOnce, &refused);
    if (kept) return Attempt::Done;
    const bool conflict = isCommitConflict(refused) || isCommitConflict(run.claimError);
    return conflict && !run.outsideEffects && !run.lostInstance ? Attempt::Conflict
                                                                : Attempt::Failed;
  });
  if (outcome == Attempt::Done) {
    run.holdsInstance = false;
    return;
  }
  if (!refused.empty()) run.db.systemLog(sqlErrorReport("COMMIT", refused));
  const std::string which =
      "Instance " + std::to_string(run.instance) + " of process " + run.process;
  if (run.lostInstance) {
    run.db.systemLog(which + " was taken over by another engine; this run's walk is undone.");
  } else if (!run.claimError.empty()) {
    run.db.systemLog(which + ": its claim could not be kept (" + run.claimError +
                     "); this run's walk is undone.");
  }
}

}  // namespace vlt::engine
