#include "tdmhost.h"

#include "error.h"
#include "inifile.h"

namespace vlt::engine {

std::optional<std::string> TdmHost::connectWorkflow(const std::string& profile) {
  // Without its profile the connection would go to an empty host, and the failure would
  // not say that the profile was missing, nor where it was looked for.
  if (std::string problem = profileProblem(profile); !problem.empty()) return problem;
  const Status s = openConnection(dm_.VLT, readProfile(profile));
  if (!s.ok()) return s.message();
  return std::nullopt;
}

std::optional<std::string> TdmHost::connectCorporate() {
  const Status s = openConnection(dm_.CORP, corporateValues(dm_));
  if (!s.ok()) return s.message();
  return std::nullopt;
}

dbx::Query& TdmHost::prepare(Db db, const std::string& sql, const Params& params, bool& ok) {
  dbx::Query& q = db == Db::Workflow ? dm_.sqlVLT : dm_.sqlCorpFunction;
  // Statements of SQL nodes and functions come with their values already in place:
  // every ":" in them is text, not a parameter.
  q.setParamCheck(!params.empty());
  q.setSql(sql);
  ok = true;
  try {
    for (size_t i = 0; i < params.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      switch (params[i].kind) {
        case Param::Kind::Text:
          q.bindString(n, params[i].text);
          break;
        case Param::Kind::Integer:
          q.bindInt(n, params[i].integer);
          break;
        case Param::Kind::Now:
          q.bindDateTime(n, dbx::DateTime::now());
          break;
      }
    }
  } catch (const dbx::Error& e) {
    sink_.report(sqlErrorReport(sql, e.message()));
    ok = false;
  }
  return q;
}

std::vector<Row> TdmHost::open(Db db, const std::string& sql, const Params& params) {
  return this->rows(db, sql, params, SIZE_MAX);
}

std::optional<Row> TdmHost::first(Db db, const std::string& sql, const Params& params) {
  std::vector<Row> found = this->rows(db, sql, params, 1);
  if (found.empty()) return std::nullopt;
  return std::move(found[0]);
}

std::vector<Row> TdmHost::rows(Db db, const std::string& sql, const Params& params, size_t limit) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  std::vector<Row> rows;
  if (!ok) return rows;
  runSql(dm_, q, kOpen);
  try {
    for (; q.active() && !q.eof(); q.next()) {
      Row row;
      for (int i = 0; i < q.fieldCount(); ++i) {
        row.push_back(q.isNull(i) ? Field() : Field(q.asString(i)));
      }
      rows.push_back(std::move(row));
      if (rows.size() >= limit) break;  // the rest is not converted
    }
  } catch (const dbx::Error& e) {
    sink_.report(sqlErrorReport(sql, e.message()));
  }
  q.close();
  return rows;
}

long long TdmHost::exec(Db db, const std::string& sql, const Params& params) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  const long long affected = ok ? runSql(dm_, q, kExecSQL) : 0;
  q.close();
  return affected;
}

ExecOutcome TdmHost::tryExec(Db db, const std::string& sql, const Params& params) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  ExecOutcome out;
  if (!ok) {
    out.message = "parameters could not be bound";
    return out;
  }
  try {
    out.affected = q.execSql();
    out.ok = true;
  } catch (const dbx::Error& e) {
    out.message = e.message();
  }
  q.close();
  return out;
}

void TdmHost::systemLog(const std::string& message) { vlt::systemLog(dm_, message); }

bool TdmHost::noBackslashEscapes(Db db) {
  // The session's own status flags say it after every reply, an SQL node's change of
  // sql_mode included; a driver that cannot tell is asked with a statement.
  if (const std::optional<bool> known =
          (db == Db::Workflow ? dm_.VLT : dm_.CORP).noBackslashEscapes()) {
    return *known;
  }
  dbx::Query& q = db == Db::Workflow ? dm_.sqlVLT : dm_.sqlCorpFunction;
  bool on = false;
  try {
    q.setParamCheck(false);
    q.setSql("select @@SESSION.sql_mode");
    q.open();
    on = !q.eof() && q.text(0).find("NO_BACKSLASH_ESCAPES") != std::string_view::npos;
  } catch (const dbx::Error&) {
    // Not a server with sql modes: its literals take backslash escapes as written.
  }
  q.close();
  return on;
}

std::string TdmHost::setting(const std::string& section, const std::string& identifier) {
  return readSetting(dm_, section, identifier);
}

namespace {

template <class F>
ExecOutcome transactionCall(F call) {
  ExecOutcome out;
  try {
    call();
    out.ok = true;
  } catch (const dbx::Error& e) {
    out.message = e.message();
  }
  return out;
}

}  // namespace

ExecOutcome TdmHost::begin() {
  return transactionCall([this] { dm_.VLT.startTransaction(dbx::xilREADCOMMITTED); });
}

ExecOutcome TdmHost::commit() {
  return transactionCall([this] { dm_.VLT.commit(); });
}

void TdmHost::rollback() {
  (void)transactionCall([this] { dm_.VLT.rollback(); });
}

}  // namespace vlt::engine
