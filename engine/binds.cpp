#include "binds.h"

#include "bindtext.h"
#include "text.h"

namespace vlt::engine {

std::string parameterValue(const Run& run, const std::string& name, bool instanceRule) {
  if (instanceRule && name == "3") return std::to_string(run.instance);
  const std::optional<int> position = positionNumber(name);
  return position ? run.argAt(*position) : std::string();
}

std::string variableValue(const Run& run, const std::string& node) {
  const std::vector<Row> rows = run.db.open(
      Db::Workflow,
      "select VAL from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and NODE = :3",
      run.nodeKey(node));
  if (rows.empty()) return "?";
  return rows[0].empty() || !rows[0][0] ? std::string() : trim(*rows[0][0]);
}

std::string functionValue(const Run& run, const std::string& name) {
  const FunctionCall call = parseFunctionCall(name);
  const std::vector<Row> found = run.db.open(
      Db::Workflow, "select `SQL` from WF_SQL_HDR where SQL_ID = :1", {Param::Text(call.id)});
  if (found.empty()) return "?";
  std::string statement = found[0].empty() || !found[0][0] ? std::string() : *found[0][0];
  const std::vector<std::string> placeholders = statementPlaceholders(statement);
  for (size_t k = 0; k < call.arguments.size() && k < placeholders.size(); ++k) {
    // A position number reads the command line; any other argument is a fixed text.
    const std::string arg = trim(call.arguments[k]);
    const std::optional<int> position = positionNumber(arg);
    const std::string value = position ? run.argAt(*position) : arg;
    statement = substituteSqlValue(statement, placeholders[k], value);
  }
  return trim(run.firstValue(Db::Corporate, statement, {}));
}

std::string referenceValue(const Run& run, const std::string& reference, bool instanceRule) {
  const std::string kind = referenceKind(reference);
  const std::string name = referenceName(reference, kind);
  if (kind == "parameter") return parameterValue(run, name, instanceRule);
  if (kind == "variable") return variableValue(run, name);
  return functionValue(run, name);
}

std::string resolve(const Run& run, const std::string& node, const std::string& text,
                    Substitution how) {
  const std::vector<Row> binds =
      run.db.open(Db::Workflow,
                  "select BIND_ID, BIND_VAL from WF_PROCESS_BIND where PROCESS = :1 and NODE = :2 "
                  "order by BIND_ID ASC",
                  {Param::Text(run.process), Param::Text(node)});
  std::string out = text;
  for (const Row& bind : binds) {
    if (bind.size() < 2) continue;
    const std::string id = trim(bind[0].value_or(""));
    const std::string value = referenceValue(run, trim(bind[1].value_or("")), true);
    out = how == Substitution::SqlLiteral ? substituteSqlValue(out, id, value)
                                          : replaceAll(out, id, value);
  }
  return out + "\r\n";
}

}  // namespace vlt::engine
