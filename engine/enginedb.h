// The engine's narrow view of its two connections and the shared data services: the
// SQL runner's "Open" and "ExecSQL" with positional parameters ":1", ":2", ..., the
// settings read and the system log. One object serves one engine run on one thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vlt {
class Claims;
}

namespace vlt::engine {

enum class Db { Workflow, Corporate };

// A positional parameter: text, an integer (instance numbers), the current local
// date-time or NULL.
struct Param {
  enum class Kind { Text, Integer, Now, Null };
  Kind kind = Kind::Text;
  std::string text;
  long long integer = 0;

  static Param Text(std::string s) { return {Kind::Text, std::move(s), 0}; }
  static Param Int(long long n) { return {Kind::Integer, {}, n}; }
  static Param Now() { return {Kind::Now, {}, 0}; }
  static Param Null() { return {Kind::Null, {}, 0}; }
};

using Field = std::optional<std::string>;  // nullopt is SQL NULL
using Row = std::vector<Field>;
using Params = std::vector<Param>;

// What a statement did, for the one caller that handles a failure itself (instance
// numbering).
struct ExecOutcome {
  bool ok = false;
  long long affected = 0;
  std::string message;
};

class EngineDb {
 public:
  virtual ~EngineDb() = default;
  // The rows of a query. A failure is reported to the system log by the SQL runner
  // and reads as no row.
  virtual std::vector<Row> open(Db db, const std::string& sql, const Params& params) = 0;
  // The first row of a query, nullopt for none; the other rows are not read. A failure
  // is reported like open's and reads as no row.
  virtual std::optional<Row> first(Db db, const std::string& sql, const Params& params) = 0;
  // The rows of a query, or nullopt when it failed (reported as open's): for a caller
  // that must tell a failure from no row. A host that cannot tell gives open's rows.
  virtual std::optional<std::vector<Row>> tryOpen(Db db, const std::string& sql,
                                                  const Params& params) {
    return open(db, sql, params);
  }
  // Executes a statement; rows affected. A failure is reported and gives 0.
  virtual long long exec(Db db, const std::string& sql, const Params& params) = 0;
  // Executes a statement and hands a failure to the caller without reporting it.
  virtual ExecOutcome tryExec(Db db, const std::string& sql, const Params& params) = 0;
  // Writes a row to the system log; a failing insert is consumed silently.
  virtual void systemLog(const std::string& message) = 0;
  // Whether the connection's session reads backslashes in string literals as ordinary
  // characters (sql_mode NO_BACKSLASH_ESCAPES), asked of the session at the moment of
  // the call; false when it cannot be asked.
  virtual bool noBackslashEscapes(Db db) = 0;

  // The trimmed value of a WF_SETTINGS row; "" when it is missing or NULL.
  virtual std::string setting(const std::string& section, const std::string& identifier) = 0;

  // The claims on the workflow connection (statements there, inside a transaction the
  // caller has open); nullptr where the host offers none, and the run takes none.
  virtual Claims* claims() { return nullptr; }

  // A transaction on the workflow database (see step.h and the new instance). begin and
  // commit hand a failure to the caller without reporting it; rollback never fails.
  virtual ExecOutcome begin() = 0;
  // Why the open transaction can no longer commit: a statement in it was refused in a
  // way that ended it on the server, and what runs now would run outside it. "" while
  // it can commit.
  virtual std::string transactionFailure() { return {}; }
  virtual ExecOutcome commit() = 0;
  virtual void rollback() = 0;
};

// The SQL runner's report of a failing statement.
std::string sqlErrorReport(const std::string& sql, const std::string& message);

}  // namespace vlt::engine
