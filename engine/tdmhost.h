// The engine's connections and statements over the shared data module: both
// connections through procs' profile and settings, every statement through the SQL
// runner, whose reports go to the system log. One object per run, on its thread.
#pragma once
#include "dm.h"
#include "engine.h"
#include "procs.h"

namespace vlt::engine {

class TdmHost : public EngineHost, public EngineDb {
 public:
  TdmHost() : sink_(dm_) { dm_.setReportSink(&sink_); }

  std::optional<std::string> connectWorkflow(const std::string& profile) override;
  std::optional<std::string> connectCorporate() override;
  EngineDb& db() override { return *this; }

  std::vector<Row> open(Db db, const std::string& sql, const Params& params) override;
  std::optional<Row> first(Db db, const std::string& sql, const Params& params) override;
  long long exec(Db db, const std::string& sql, const Params& params) override;
  ExecOutcome tryExec(Db db, const std::string& sql, const Params& params) override;
  void systemLog(const std::string& message) override;
  bool noBackslashEscapes(Db db) override;
  std::string setting(const std::string& section, const std::string& identifier) override;
  ExecOutcome begin() override;
  ExecOutcome commit() override;
  void rollback() override;

 private:
  // The query of a connection, with the statement set and its parameters bound; false
  // (and the failure reported) when a parameter cannot be bound.
  dbx::Query& prepare(Db db, const std::string& sql, const Params& params, bool& ok);
  // Up to `limit` rows of a query, converted; the rest of the result is not read.
  std::vector<Row> rows(Db db, const std::string& sql, const Params& params, size_t limit);

  Tdm dm_;
  SystemLogSink sink_;
};

}  // namespace vlt::engine
