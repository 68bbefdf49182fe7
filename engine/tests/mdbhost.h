// Test host of the engine over MariaDB Connector/C, used until the shared data module
// can serve the tests' private repositories: the profile name is taken as the workflow
// database's name on the private server, the corporate database is CONNECTIONS/CORPNAME
// on the same server. Positional parameters are filled in client-side as escaped
// literals. One object per run; single-threaded.
#pragma once
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace vlt::engine::test {

struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

// Connects to `database` on the private server; nullptr and `error` set on failure.
MysqlHandle connectPrivate(const std::string& database, std::string& error);

// `sql` with ":n" outside quoted text replaced by parameter n as a literal.
std::string bindClientSide(MYSQL* m, const std::string& sql, const Params& params);

class MdbHost : public EngineHost, public EngineDb {
 public:
  explicit MdbHost(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  std::optional<std::string> connectWorkflow(const std::string& profile) override;
  std::optional<std::string> connectCorporate() override;
  EngineDb& db() override { return *this; }

  std::vector<Row> open(Db db, const std::string& sql, const Params& params) override;
  long long exec(Db db, const std::string& sql, const Params& params) override;
  ExecOutcome tryExec(Db db, const std::string& sql, const Params& params) override;
  void systemLog(const std::string& message) override;

 private:
  MYSQL* handle(Db db) const { return db == Db::Workflow ? vlt_.get() : corp_.get(); }
  std::string commandLine_;
  MysqlHandle vlt_, corp_;
};

}  // namespace vlt::engine::test
