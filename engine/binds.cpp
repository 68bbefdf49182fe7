/*
 * Turns bind references into values and substitutes them into a node's text. resolve reads the
 * node's binds in BIND_ID order. It turns each reference into a value through referenceValue,
 * which by kind reads a command-line argument, another node's stored result or a function query's
 * first value. It then replaces the bind id by that value in the requested form. The session's
 * backslash mode is queried only when an SQL literal will actually be written.
 */
#include "binds.h"

#include <algorithm>

#include "bindtext.h"
#include "text.h"

namespace vlt::engine {

// Any name other than "3" under the instance rule goes through positionNumber; a non-number gives
// "".
std::string parameterValue(const Run& run, const std::string& name, bool instanceRule) {
  if (instanceRule && name == "3") return std::to_string(run.instance);
  const std::optional<int> position = positionNumber(name);
  return position ? run.argAt(*position) : std::string();
}

namespace {

// With backslash escapes off in that session, backslashes are written unchanged.
Backslashes backslashesOf(const Run& run, Db db) {
  return run.db.noBackslashEscapes(db) ? Backslashes::Plain : Backslashes::Escape;
}

}  // namespace

std::string variableValue(const Run& run, const std::string& node) {
  const std::optional<Row> row = run.db.first(
      Db::Workflow,
      "select VAL from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and NODE = :3",
      run.nodeKey(node));
  // "?" marks a missing row, while a row whose value is empty or NULL gives "".
  if (!row) return "?";
  return row->empty() || !(*row)[0] ? std::string() : trim(*(*row)[0]);
}

std::string functionValue(const Run& run, const std::string& name) {
  const FunctionCall call = parseFunctionCall(name);
  const std::optional<Row> found = run.db.first(
      Db::Workflow, "select `SQL` from WF_SQL_HDR where SQL_ID = :1", {Param::Text(call.id)});
  if (!found) return "?";
  std::string statement = found->empty() || !(*found)[0] ? std::string() : *(*found)[0];
  const std::vector<std::string> placeholders = statementPlaceholders(statement);
  // Arguments and placeholders pair up in order; extras on either side are ignored.
  const size_t count = std::min(call.arguments.size(), placeholders.size());
  // The literals are written as the corporate session reads them at this moment.
  const Backslashes backslashes =
      count > 0 ? backslashesOf(run, Db::Corporate) : Backslashes::Escape;
  for (size_t k = 0; k < count; ++k) {
    // A position number reads the command line; any other argument is a fixed text.
    const std::string arg = trim(call.arguments[k]);
    const std::optional<int> position = positionNumber(arg);
    const std::string value = position ? run.argAt(*position) : arg;
    statement = substituteSqlValue(statement, placeholders[k], value, backslashes);
  }
  return trim(run.firstValue(Db::Corporate, statement, {}));
}

std::string referenceValue(const Run& run, const std::string& reference, bool instanceRule) {
  const std::string kind = referenceKind(reference);
  const std::string name = referenceName(reference, kind);
  if (kind == "parameter") return parameterValue(run, name, instanceRule);
  if (kind == "variable") return variableValue(run, name);
  // Any kind other than parameter and variable is treated as a function.
  return functionValue(run, name);
}

std::string resolve(const Run& run, const std::string& node, const std::string& text,
                    Substitution how, Db db) {
  const std::vector<Row> binds =
      run.db.open(Db::Workflow,
                  "select BIND_ID, BIND_VAL from WF_PROCESS_BIND where PROCESS = :1 and NODE = :2 "
                  "order by BIND_ID ASC",
                  {Param::Text(run.process), Param::Text(node)});
  std::string out = text;
  // The literals are written as the session that runs the text reads them: an earlier
  // SQL node may have changed the workflow session's sql_mode, and the corporate
  // database may run another one.
  const Backslashes backslashes = how == Substitution::SqlLiteral && !binds.empty()
                                      ? backslashesOf(run, db)
                                      : Backslashes::Escape;
  // Rows with fewer than two columns are skipped and NULL columns read as "". Each substitution
  // works on the previous result, so a value containing a later bind's id is replaced again.
  for (const Row& bind : binds) {
    if (bind.size() < 2) continue;
    const std::string id = trim(bind[0].value_or(""));
    const std::string value = referenceValue(run, trim(bind[1].value_or("")), true);
    out = how == Substitution::SqlLiteral ? substituteSqlValue(out, id, value, backslashes)
          : how == Substitution::Html     ? replaceAll(out, id, htmlEscape(value))
                                          : replaceAll(out, id, value);
  }
  // CR LF is appended even when the node has no binds.
  return out + "\r\n";
}

}  // namespace vlt::engine
