// The engine's connections and statements over the shared data module: both
// connections through procs' profile and settings, every statement through the SQL
// runner, whose reports go to the system log. One object per run, on its thread.
#pragma once
#include "claims.h"
#include "dm.h"
#include "engine.h"
#include "procs.h"

namespace vlt::engine {

class TdmHost : public EngineHost, public EngineDb {
 public:
  TdmHost() : sink_(dm_), failures_(sink_) { dm_.setReportSink(&failures_); }

  std::optional<std::string> connectWorkflow(const std::string& profile) override;
  std::optional<std::string> connectCorporate() override;
  EngineDb& db() override { return *this; }

  std::vector<Row> open(Db db, const std::string& sql, const Params& params) override;
  std::optional<Row> first(Db db, const std::string& sql, const Params& params) override;
  std::optional<std::vector<Row>> tryOpen(Db db, const std::string& sql,
                                          const Params& params) override;
  long long exec(Db db, const std::string& sql, const Params& params) override;
  ExecOutcome tryExec(Db db, const std::string& sql, const Params& params) override;
  void systemLog(const std::string& message) override;
  bool noBackslashEscapes(Db db) override;
  std::string setting(const std::string& section, const std::string& identifier) override;
  Claims* claims() override { return &claims_; }
  ExecOutcome begin() override;
  std::string transactionFailure() override { return transactionBroken() ? brokenAt() : ""; }
  ExecOutcome commit() override;
  void rollback() override;

 private:
  // The query of a connection, with the statement set and its parameters bound; false
  // (and the failure reported) when a parameter cannot be bound.
  dbx::Query& prepare(Db db, const std::string& sql, const Params& params, bool& ok);
  // Up to `limit` rows of a query, converted; the rest of the result is not read.
  // Up to `limit` rows; with `failed`, whether the query failed (reported either way).
  std::vector<Row> rows(Db db, const std::string& sql, const Params& params, size_t limit,
                        bool* failed = nullptr);

  // Counts the statements that failed (each one's report passes through it) and notes
  // whether the last failure ended the transaction it was in. Inside a transaction the
  // reports wait: they go out after the commit and are dropped with a rollback (a
  // refused try that is retried is no error).
  class FailureCount : public SqlReportSink {
   public:
    explicit FailureCount(SqlReportSink& next) : next_(next) {}
    void report(const std::string& text) override;
    void hold() { holding_ = true; }
    void release(bool send);
    long count = 0;
    bool lastEndedTransaction = false;
    std::string last;  // the last report

   private:
    SqlReportSink& next_;
    bool holding_ = false;
    std::vector<std::string> held_;
  };
  // Inside a transaction, a statement refused in a way that ends the transaction on
  // the server (a write conflict, a lost session) leaves the rest to run outside it:
  // after such a failure nothing more runs until the rollback, and commit refuses.
  bool transactionBroken() const { return inTransaction_ && broken_; }
  // Runs the query through the SQL runner and notes a failure that ended the
  // transaction.
  int64_t runChecked(Db db, dbx::Query& q, std::string_view command);

  Tdm dm_;
  SystemLogSink sink_;
  FailureCount failures_;
  Claims claims_{dm_.VLT};
  // Why the transaction broke, so that the statements refused after it and the refused
  // commit say it (a caller retries a write conflict by its words).
  std::string brokenAt() const;

  bool inTransaction_ = false;
  bool broken_ = false;
  std::string brokenBy_;
};

}  // namespace vlt::engine
