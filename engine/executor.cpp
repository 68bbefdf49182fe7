#include "executor.h"

#include <strings.h>

#include <algorithm>

#include "binds.h"
#include "books.h"
#include "email.h"
#include "filenode.h"
#include "instance.h"
#include "launcher.h"
#include "text.h"

namespace vlt::engine {
namespace {

struct Outcome {
  std::string result;
  std::string statement;
};

void runSql(const Run& run, const std::string& node, const NodeDefinition& d, Outcome& out) {
  out.statement = resolve(run, node, d.definition, Substitution::SqlLiteral);
  if (out.statement.compare(0, 6, "select") == 0) {
    out.result = run.firstValue(Db::Workflow, out.statement, {});
  } else {
    run.db.exec(Db::Workflow, out.statement, {});
    out.result.clear();
  }
}

void runFile(const Run& run, const std::string& node, const NodeDefinition& d, Outcome& out) {
  out.result = resolve(run, node, d.definition, Substitution::Plain);
  const std::string path = before(out.result, ';');
  const std::string contents = after(out.result, ';');
  const std::string failure = writeFileNode(path, contents, d.mode == "C");
  if (!failure.empty()) {
    run.db.systemLog("Could not write file \"" + path + "\": " + failure);
  }
}

void runScript(const Run& run, const std::string& node, const NodeDefinition& d, Outcome& out) {
  const std::string resolved = resolve(run, node, d.definition, Substitution::Plain);
  out.result = resolved.substr(0, resolved.size() - 2);
  startScript(out.result);
}

// The text that a SubProcess node's log row keeps as its statement: the child instance
// it created, "<process> <instance>". The child's completion finds its creator by it.
std::string childKey(const std::string& process, long long instance) {
  return process + " " + std::to_string(instance);
}

// The child's number, or 0 when it could not be created (reported).
long long createChild(const Run& run, const NodeDefinition& d) {
  const std::string parentParms = run.firstValue(
      Db::Workflow, "select PARMS from WF_PROCESS where PROCESS = :1", {Param::Text(run.process)});
  NewInstance child;
  child.parmetc = childParmetc(run, d.definition, parentParms);
  child.process = before(d.definition, ':');
  child.startNode =
      run.firstValue(Db::Workflow, "select START_NODE from WF_PROCESS where PROCESS = :1",
                     {Param::Text(child.process)});
  child.priorProcess = run.process;
  child.priorInstance = run.instance;
  return createInstance(run.db, child);
}

void performAction(Run& run, const std::string& node, const NodeDefinition& d, Outcome& out) {
  if (d.type == "SQL" || d.type == "File" || d.type == "Script" || d.type == "Email") {
    run.outsideEffects = true;
  }
  if (d.type == "SQL") {
    runSql(run, node, d, out);
  } else if (d.type == "File") {
    runFile(run, node, d, out);
  } else if (d.type == "Script") {
    runScript(run, node, d, out);
  } else if (d.type == "SubProcess") {
    if (const long long child = createChild(run, d)) {
      out.statement = childKey(before(d.definition, ':'), child);
    }
  } else if (d.type == "Email") {
    sendTemplateEmail(run, node, d.definition);  // its answer changes nothing here
  }
  // "Message", "WebService" and any other type only keep the books.
}

// Step 2: the node ran along another edge since it was last armed.
bool alreadyRun(const Run& run, const std::string& node) {
  return run.db
      .first(Db::Workflow,
             "select 'x' from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and "
             "NODE = :3 and NODE_STATUS = 'CMP'",
             run.nodeKey(node))
      .has_value();
}

// Steps 4 to 7: complete the edge, re-arm a completed successor, open the node's other
// edges and store the result on all of them. False when the run must stop.
bool keepEdgeBooks(Run& run, const std::string& node, const std::string& next,
                   const std::string& result) {
  completeEdge(run, node, next);
  // A successor that already completed is re-armed and the run stops there.
  const bool goOn = !resetIfCompleted(run, next, "PND");
  run.db.exec(Db::Workflow,
              "update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where PROCESS = :1 and "
              "INSTANCE = :2 and NODE = :3 and NEXT_NODE <> :4 and NODE_STATUS = 'INI'",
              run.edgeKey(node, next));
  run.db.exec(
      Db::Workflow,
      "update WF_INSTANCE_NODE set VAL = :1 where PROCESS = :2 and INSTANCE = :3 and "
      "NODE = :4",
      {Param::Text(result), Param::Text(run.process), Param::Int(run.instance), Param::Text(node)});
  return goOn;
}

void writeLog(Run& run, const std::string& node, const Outcome& out) {
  std::vector<std::string> rest(7);  // the e-mail columns stay empty
  rest.push_back(out.statement);
  rest.push_back(out.result);
  writeLogRow(run, node, rest);
}

// The synchronous SubProcess node of the parent that created this instance, if any, goes
// on: the not yet reached edges of the node(s) it leads to become pending, so that the
// agent's pending scan restarts the parent there. A node waits for the child it created
// last (its log rows name its children); any other child, an asynchronous one included,
// releases nothing.
void continueParent(Run& run, const std::string& parent, long long parentInstance) {
  const std::vector<Row> nodes = run.db.open(
      Db::Workflow,
      "select NODE, VAL from WF_PROCESS_NODE where PROCESS = :1 and NODE_TYPE = 'SubProcess' "
      "and ASYNC_OR_SYNC = 'S'",
      {Param::Text(parent)});
  const std::string prefix = run.process + " ";
  for (const Row& row : nodes) {
    if (row.size() < 2 || before(row[1].value_or(""), ':') != run.process) continue;
    const std::string node = row[0].value_or("");
    long long lastChild = 0;
    for (const Row& logged :
         run.db.open(Db::Workflow,
                     "select `SQL` from WF_INSTANCE_LOG where PROCESS = :1 and INSTANCE = :2 "
                     "and NODE = :3",
                     {Param::Text(parent), Param::Int(parentInstance), Param::Text(node)})) {
      const std::string key = logged.empty() ? std::string() : logged[0].value_or("");
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      if (const std::optional<int> n = positionNumber(key.substr(prefix.size()))) {
        lastChild = std::max<long long>(lastChild, *n);
      }
    }
    if (lastChild != run.instance) continue;
    const std::vector<Row> edges = run.db.open(
        Db::Workflow,
        "select NEXT_NODE from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and "
        "NODE = :3 and NODE_STATUS = 'CMP'",
        {Param::Text(parent), Param::Int(parentInstance), Param::Text(node)});
    for (const Row& edge : edges) {
      if (edge.empty() || !edge[0] || edge[0]->empty()) continue;
      run.db.exec(Db::Workflow,
                  "update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where PROCESS = :1 and "
                  "INSTANCE = :2 and NODE = :3 and NODE_STATUS = 'INI' and NEXT_NODE is not null",
                  {Param::Text(parent), Param::Int(parentInstance), Param::Text(*edge[0])});
    }
  }
}

void completeInstance(Run& run) {
  setInstanceStatus(run.db, run.process, run.instance, "CMP");
  const std::vector<Row> prior =
      run.db.open(Db::Workflow,
                  "select PRIOR_PROCESS, PRIOR_INSTANCE from WF_INSTANCE where PROCESS = :1 and "
                  "INSTANCE = :2",
                  run.instanceKey());
  if (prior.empty() || prior[0].size() < 2) return;
  const std::string parent = prior[0][0].value_or("");
  if (parent.empty()) return;
  const long long parentInstance = std::strtoll(prior[0][1].value_or("0").c_str(), nullptr, 10);
  setInstanceStatus(run.db, parent, parentInstance, "PND");
  continueParent(run, parent, parentInstance);
}

}  // namespace

NodeDefinition readDefinition(const Run& run, const std::string& node) {
  const std::optional<Row> row =
      run.db.first(Db::Workflow,
                   "select NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, CREATE_OR_APPEND, VAL from "
                   "WF_PROCESS_NODE where PROCESS = :1 and NODE = :2",
                   {Param::Text(run.process), Param::Text(node)});
  NodeDefinition d;
  if (!row) return d;
  auto col = [&](size_t i) { return i < row->size() ? (*row)[i].value_or("") : ""; };
  return {col(0), col(1), col(2), col(3), col(4)};
}

std::string childParmetc(const Run& run, const std::string& definition,
                         const std::string& parentParms) {
  const std::vector<std::string> names = cutTerminated(parentParms, ';');
  std::string out;
  for (const std::string& item : cutTerminated(after(definition, ':'), ';')) {
    const std::string value = itemValue(item);
    if (value.find('"') != std::string::npos) {
      out += replaceAll(value, "\"", "") + " ";
      continue;
    }
    int index = -1;
    for (size_t i = 0; i < names.size() && index < 0; ++i) {
      if (strcasecmp(names[i].c_str(), value.c_str()) == 0) index = static_cast<int>(i);
    }
    // A value that names no parameter reads position 3, the instance as passed.
    out += run.argAt(4 + index) + " ";
  }
  return trim(out);
}

bool runNode(Run& run, const std::string& node, const NodeDefinition& d, const std::string& next) {
  Outcome out{d.definition, ""};
  if (!alreadyRun(run, node)) performAction(run, node, d, out);
  const bool goOn = keepEdgeBooks(run, node, next, out.result);
  const bool waitForChild = d.type == "SubProcess" && d.sync == "S";
  if (waitForChild) {
    setInstanceStatus(run.db, run.process, run.instance, "HLD");
  }
  if (d.type != "Email") writeLog(run, node, out);
  if (d.end == "Y") completeInstance(run);
  return goOn && !waitForChild;
}

}  // namespace vlt::engine
