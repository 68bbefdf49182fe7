/*
 * TdmHost runs statements on two connections, workflow and corporate, each through one query
 * object that every statement reuses. `prepare` binds the numbered parameters, and `runChecked` or
 * `tryExec` carry the statement out. Inside a workflow transaction, an error whose text ends the
 * server's transaction marks it broken: from then on, workflow statements are refused and the
 * commit answers with the first cause. Failure reports are held from `begin`, sent on at a
 * successful commit and dropped at rollback, so the order is begin, statements, then commit or
 * rollback.
 */
#include "tdmhost.h"

#include "error.h"
#include "inifile.h"

namespace vlt::engine {

std::optional<std::string> TdmHost::connectWorkflow(const std::string& profile) {
  // Without its profile the connection would go to an empty host, and the failure would
  // not say that the profile was missing, nor where it was looked for.
  if (std::string problem = profileProblem(profile); !problem.empty()) return problem;
  // `readProfile` is reached only after `profileProblem` found nothing to report.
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
  // Each connection has a single query object: a new statement replaces the last one, which is why
  // `rows` copies every value out before returning.
  dbx::Query& q = db == Db::Workflow ? dm_.sqlVLT : dm_.sqlCorpFunction;
  // While the transaction is broken, workflow statements are not even prepared; corporate ones go
  // on as usual.
  if (db == Db::Workflow && transactionBroken()) {
    ok = false;
    return q;
  }
  // Statements of SQL nodes and functions come with their values already in place:
  // every ":" in them is text, not a parameter.
  q.setParamCheck(!params.empty());
  q.setSql(sql);
  ok = true;
  try {
    for (size_t i = 0; i < params.size(); ++i) {
      // Parameters are 1-based: with `instanceKey`, params[0] binds :1 (process) and params[1]
      // binds :2 (instance).
      const int n = static_cast<int>(i) + 1;
      switch (params[i].kind) {
        case Param::Kind::Text:
          q.bindString(n, params[i].text);
          break;
        case Param::Kind::Integer:
          q.bindInt(n, params[i].integer);
          break;
        case Param::Kind::Now:
          // Now is the engine host's clock when binding, not the server's.
          q.bindDateTime(n, dbx::DateTime::now());
          break;
        case Param::Kind::Null:
          q.bindNull(n);
          break;
      }
    }
  } catch (const dbx::Error& e) {
    // A bind error is reported and ok is set false, so the caller never runs the statement.
    sink_.report(sqlErrorReport(sql, e.message()));
    ok = false;
  }
  return q;
}

namespace {

// Errors after which the server has no transaction left: a refused write (deadlock,
// certification), a node that refuses work, a lost session.
bool endsTransaction(const std::string& message) {
  // These checks match error text: the commit-conflict test, the three quoted codes and "Not
  // connected" anywhere in the message.
  return isCommitConflict(message) || message.find("\"1047\"") != std::string::npos ||
         message.find("\"2006\"") != std::string::npos ||
         message.find("\"2013\"") != std::string::npos ||
         message.find("Not connected") != std::string::npos;
}

}  // namespace

void TdmHost::FailureCount::report(const std::string& text) {
  ++count;
  // This flag describes the latest report only; `runChecked` reads it right after its own call.
  lastEndedTransaction = endsTransaction(text);
  last = text;
  // Between `begin` and commit or rollback, reports wait in held_ instead of reaching next_.
  if (holding_) {
    held_.push_back(text);
  } else {
    next_.report(text);
  }
}

void TdmHost::FailureCount::release(bool send) {
  // release(false) comes from rollback: reports of an undone transaction are dropped, not sent on.
  holding_ = false;
  std::vector<std::string> held;
  held.swap(held_);
  if (send) {
    for (const std::string& text : held) next_.report(text);
  }
}

int64_t TdmHost::runChecked(Db db, dbx::Query& q, std::string_view command) {
  // Comparing the count before and after limits the check to failures reported during this call.
  const long before = failures_.count;
  const int64_t n = runSql(dm_, q, command);
  if (db == Db::Workflow && inTransaction_ && failures_.count != before &&
      failures_.lastEndedTransaction) {
    broken_ = true;
    brokenBy_ = failures_.last;
  }
  return n;
}

std::vector<Row> TdmHost::open(Db db, const std::string& sql, const Params& params) {
  // SIZE_MAX means no row limit.
  return this->rows(db, sql, params, SIZE_MAX);
}

std::optional<Row> TdmHost::first(Db db, const std::string& sql, const Params& params) {
  std::vector<Row> found = this->rows(db, sql, params, 1);
  if (found.empty()) return std::nullopt;
  return std::move(found[0]);
}

std::optional<std::vector<Row>> TdmHost::tryOpen(Db db, const std::string& sql,
                                                 const Params& params) {
  bool failed = false;
  std::vector<Row> found = rows(db, sql, params, SIZE_MAX, &failed);
  if (failed) return std::nullopt;
  return found;
}

std::vector<Row> TdmHost::rows(Db db, const std::string& sql, const Params& params, size_t limit,
                               bool* failed) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  std::vector<Row> rows;
  if (failed) *failed = !ok;
  if (!ok) return rows;
  const long before = failures_.count;
  runChecked(db, q, kOpen);
  // A failure reported while running counts too, not only one in binding.
  if (failed && failures_.count != before) *failed = true;
  try {
    for (; q.active() && !q.eof(); q.next()) {
      Row row;
      for (int i = 0; i < q.fieldCount(); ++i) {
        row.push_back(q.isNull(i) ? Field() : Field(q.asString(i)));
      }
      rows.push_back(std::move(row));
      // The limit is checked after the push, so a limit of 1 keeps exactly one row.
      if (rows.size() >= limit) break;  // the rest is not converted
    }
  } catch (const dbx::Error& e) {
    sink_.report(sqlErrorReport(sql, e.message()));
    if (failed) *failed = true;
  }
  // The query is closed on every path, so the shared object is free for the next statement.
  q.close();
  return rows;
}

long long TdmHost::exec(Db db, const std::string& sql, const Params& params) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  // The result is 0 both when no row changed and when the statement was not run.
  const long long affected = ok ? runChecked(db, q, kExecSQL) : 0;
  q.close();
  return affected;
}

ExecOutcome TdmHost::tryExec(Db db, const std::string& sql, const Params& params) {
  bool ok = false;
  dbx::Query& q = prepare(db, sql, params, ok);
  ExecOutcome out;
  if (!ok) {
    // A bind failure and a broken transaction are told apart in the message.
    out.message = transactionBroken() ? brokenAt() : "parameters could not be bound";
    return out;
  }
  try {
    // Executed directly instead of through `runChecked`: its error goes to the caller in
    // `out.message`, not to the sink, so this method marks the transaction broken itself.
    out.affected = q.execSql();
    out.ok = true;
  } catch (const dbx::Error& e) {
    out.message = e.message();
    if (db == Db::Workflow && inTransaction_ && endsTransaction(e.message())) {
      broken_ = true;
      brokenBy_ = e.message();
    }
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
    // The eof check guards an empty reply; the flag is found by substring search in sql_mode.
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
  ExecOutcome out = transactionCall([this] { dm_.VLT.startTransaction(dbx::xilREADCOMMITTED); });
  inTransaction_ = out.ok;
  // A new transaction starts unbroken, even when begin failed.
  broken_ = false;
  brokenBy_.clear();
  // Reports are held only when a transaction really began; without one they go straight through.
  if (out.ok) failures_.hold();
  return out;
}

ExecOutcome TdmHost::commit() {
  // A broken transaction is not committed: the answer carries its cause and the caller rolls back.
  if (transactionBroken()) {
    ExecOutcome out;
    out.message = brokenAt();
    return out;
  }
  ExecOutcome out = transactionCall([this] { dm_.VLT.commit(); });
  if (out.ok) {
    inTransaction_ = false;
    // After a failed commit, inTransaction_ stays set and the held reports wait for rollback,
    // which drops them.
    failures_.release(true);
  }
  return out;
}

void TdmHost::rollback() {
  (void)transactionCall([this] { dm_.VLT.rollback(); });
  inTransaction_ = false;
  broken_ = false;
  brokenBy_.clear();
  failures_.release(false);
}

std::string TdmHost::brokenAt() const {
  return "an earlier statement of the transaction failed: " + brokenBy_;
}

}  // namespace vlt::engine
