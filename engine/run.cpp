/*
 * Helpers on the state of one run: argument lookup bounded by args, the parameter lists keying
 * statements on the instance's rows, and a text shortcut over the first row.
 */
#include "run.h"

#include "text.h"

namespace vlt::engine {

std::string sqlErrorReport(const std::string& sql, const std::string& message) {
  return "An error occurred running SQL statement: " + trim(sql) + "\n\nMessage: " + message;
}

std::string Run::argAt(int position) const {
  // The negative test comes before the cast, so a negative position cannot wrap to a huge size_t.
  if (position < 0 || static_cast<size_t>(position) >= args.size()) return {};
  return args[static_cast<size_t>(position)];
}

Params Run::instanceKey() const { return {Param::Text(process), Param::Int(instance)}; }

Params Run::nodeKey(const std::string& node) const {
  return {Param::Text(process), Param::Int(instance), Param::Text(node)};
}

Params Run::edgeKey(const std::string& node, const std::string& next) const {
  return {Param::Text(process), Param::Int(instance), Param::Text(node), Param::Text(next)};
}

std::string Run::firstValue(Db which, const std::string& sql, const Params& params) const {
  const std::optional<Row> row = db.first(which, sql, params);
  // Three cases collapse to "": no row, a row without columns, and a NULL first column.
  if (!row || row->empty() || !(*row)[0]) return {};
  return *(*row)[0];
}

}  // namespace vlt::engine
