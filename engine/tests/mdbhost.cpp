/*
 * Implements the test host's database access over MariaDB Connector/C, all on the private server.
 * connectPrivate opens a session to one database there, and bindClientSide turns ":n" placeholders
 * into literals before any statement is sent. MdbHost keeps a workflow and a corporate session:
 * connectWorkflow must run first, because connectCorporate reads the corporate database's name
 * through the workflow session. open, tryExec, exec and systemLog each pick a session through
 * handle, bind the parameters and send the finished text. A failing statement in open or exec
 * becomes a row in WF_SYSTEM_LOG.
 */
#include "mdbhost.h"

#include <ctime>

#include "testenv.h"
#include "text.h"

namespace vlt::engine::test {

MysqlHandle connectPrivate(const std::string& database, std::string& error) {
  const auto& server = vlt::test::mysqlServer();
  // On the failure path the handle goes out of scope, so the half-made session is closed by
  // MysqlCloser.
  MysqlHandle m(mysql_init(nullptr));
  if (!mysql_real_connect(m.get(), server.host.c_str(), server.user.c_str(),
                          server.password.c_str(), database.c_str(),
                          static_cast<unsigned>(server.port), nullptr, 0)) {
    error = mysql_error(m.get());
    return nullptr;
  }
  // Set after connecting, so every later query and every escape in bindClientSide uses utf8mb4.
  mysql_set_character_set(m.get(), "utf8mb4");
  return m;
}

std::string bindClientSide(MYSQL* m, const std::string& sql, const Params& params) {
  if (params.empty()) return sql;
  std::string out;
  char quote = 0;
  // Quoted text is copied as is until the same quote character closes it, so a ":1" inside '...'
  // stays literal.
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    size_t j = i + 1;
    while (c == ':' && j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
    const size_t n = j > i + 1 ? std::stoul(sql.substr(i + 1, j - i - 1)) : 0;
    // A number beyond the parameters is left as text. With three parameters, ":12" gives n = 12;
    // the ':' is copied and the loop then copies "12" one character at a time.
    if (n == 0 || n > params.size()) {
      out += c;
      continue;
    }
    const Param& p = params[n - 1];
    if (p.kind == Param::Kind::Integer) {
      out += std::to_string(p.integer);
    } else {
      const std::string text = p.kind == Param::Kind::Now ? localTimestamp() : p.text;
      // The escape call may write up to twice the input plus a terminating NUL, so the buffer is
      // sized for that and then cut to the length it returns.
      std::string escaped(text.size() * 2 + 1, '\0');
      escaped.resize(mysql_real_escape_string(m, escaped.data(), text.data(), text.size()));
      out += "'" + escaped + "'";
    }
    // Skips the digits that were consumed. For ":1" with Integer 5, j ends one past the '1' and
    // out gets "5".
    i = j - 1;
  }
  return out;
}

std::optional<std::string> MdbHost::connectWorkflow(const std::string& profile) {
  std::string error;
  vlt_ = connectPrivate(profile, error);
  if (!vlt_) return error;
  return std::nullopt;
}

std::optional<std::string> MdbHost::connectCorporate() {
  std::vector<Row> rows = open(Db::Workflow,
                               "select VAL from WF_SETTINGS where SECTION = :1 and "
                               "IDENTIFIER = :2",
                               {Param::Text("CONNECTIONS"), Param::Text("CORPNAME")});
  // A missing setting row and a NULL value both give an empty name.
  const std::string name = rows.empty() || !rows[0][0] ? "" : trim(*rows[0][0]);
  std::string error;
  corp_ = connectPrivate(name, error);
  if (!corp_) return error;
  return std::nullopt;
}

std::vector<Row> MdbHost::open(Db db, const std::string& sql, const Params& params) {
  MYSQL* m = handle(db);
  std::vector<Row> rows;
  if (!m) return rows;
  const std::string text = bindClientSide(m, sql, params);
  if (mysql_real_query(m, text.data(), text.size()) != 0) {
    // The report shows the statement as written, with its placeholders and not the bound values.
    systemLog(sqlErrorReport(sql, mysql_error(m)));
    return rows;
  }
  MYSQL_RES* res = mysql_store_result(m);
  // Statements without a result set give no MYSQL_RES, so open returns no rows for them.
  if (!res) return rows;
  const unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    const unsigned long* len = mysql_fetch_lengths(res);
    Row row;
    for (unsigned i = 0; i < n; ++i) {
      // The length array keeps values that contain NUL bytes whole; SQL NULL becomes an empty
      // optional.
      row.push_back(r[i] ? Field(std::string(r[i], len[i])) : std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  mysql_free_result(res);
  return rows;
}

ExecOutcome MdbHost::tryExec(Db db, const std::string& sql, const Params& params) {
  MYSQL* m = handle(db);
  ExecOutcome out;
  if (!m) {
    out.message = "not connected";
    return out;
  }
  const std::string text = bindClientSide(m, sql, params);
  if (mysql_real_query(m, text.data(), text.size()) != 0) {
    out.message = mysql_error(m);
    return out;
  }
  // Any result is fetched and freed so that the session can take its next command.
  if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  out.ok = true;
  out.affected = static_cast<long long>(mysql_affected_rows(m));
  return out;
}

long long MdbHost::exec(Db db, const std::string& sql, const Params& params) {
  const ExecOutcome out = tryExec(db, sql, params);
  if (!out.ok) systemLog(sqlErrorReport(sql, out.message));
  // A failure also yields 0, after it has been logged.
  return out.ok ? out.affected : 0;
}

void MdbHost::systemLog(const std::string& message) {
  if (!vlt_) return;
  const std::string sql = bindClientSide(
      vlt_.get(), "insert into WF_SYSTEM_LOG (LOG_DATETIME, PARMS, LOG_MESSAGE) values (:1,:2,:3)",
      {Param::Now(), Param::Text(commandLine_), Param::Text(message)});
  // The result is ignored, so a failing insert here never calls systemLog again.
  mysql_real_query(vlt_.get(), sql.data(), sql.size());  // a failing log row is consumed
}

}  // namespace vlt::engine::test
