// In-process: the engine's lookups whose first row is all that counts (node results,
// decision tests, SQL functions, SQL nodes) are handed that row only, however many rows
// their queries return. The engine runs over its real connections; a recording wrapper
// notes how many rows each statement handed over.
#include <algorithm>
#include <map>

#include "e2e_fixture.h"
#include "instance.h"
#include "tdmhost.h"
#include "walk.h"

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;

// Forwards every call to the real statements and keeps, per statement text, the most
// rows that one call handed to the engine.
class RowCounter : public EngineDb {
 public:
  explicit RowCounter(EngineDb& real) : real_(real) {}
  std::vector<Row> open(Db db, const std::string& sql, const Params& params) override {
    std::vector<Row> rows = real_.open(db, sql, params);
    note(sql, rows.size());
    return rows;
  }
  std::optional<Row> first(Db db, const std::string& sql, const Params& params) override {
    std::optional<Row> row = real_.first(db, sql, params);
    note(sql, row ? 1 : 0);
    return row;
  }
  long long exec(Db db, const std::string& sql, const Params& params) override {
    return real_.exec(db, sql, params);
  }
  ExecOutcome tryExec(Db db, const std::string& sql, const Params& params) override {
    return real_.tryExec(db, sql, params);
  }
  void systemLog(const std::string& message) override { real_.systemLog(message); }
  bool noBackslashEscapes(Db db) override { return real_.noBackslashEscapes(db); }
  std::string setting(const std::string& section, const std::string& identifier) override {
    return real_.setting(section, identifier);
  }
  ExecOutcome begin() override { return real_.begin(); }
  ExecOutcome commit() override { return real_.commit(); }
  void rollback() override { real_.rollback(); }

  std::map<std::string, size_t> most;

 private:
  void note(const std::string& sql, size_t rows) { most[sql] = std::max(most[sql], rows); }
  EngineDb& real_;
};

class FirstRow : public EngineE2E {};

TEST_F(FirstRow, LookupsAreHandedTheFirstRowOnly) {
  const std::string big = "select V from BIG order by V";
  sql("create table BIG (V varchar(10))");
  sql("insert into BIG values ('c'), ('a'), ('b')");
  corpSql("create table BIG (V varchar(10))");
  corpSql("insert into BIG values ('z'), ('x'), ('y')");
  function("FIRSTV", big);
  // S (SQL, two edges, so that its result has two rows) -> D (decision on the function)
  // -> Q (SQL with S's result and the function's value); S -> E.
  process("P", "", "S");
  node("P", "S", "SQL", big);
  node("P", "D", "Decision", "function.FIRSTV:Q=x;");
  node("P", "Q", "SQL", "select concat(:S, :F)");
  node("P", "E", "Message");
  edge("P", "S", "D");
  edge("P", "S", "E");
  edge("P", "D", "Q");
  edge("P", "Q", "");
  edge("P", "E", "");
  bind("P", "Q", ":S", "variable.S");
  bind("P", "Q", ":F", "function.FIRSTV");

  TdmHost host;
  ASSERT_EQ(host.connectWorkflow(wf_), std::nullopt);
  ASSERT_EQ(host.connectCorporate(), std::nullopt);
  RowCounter counter(host);
  engine::Run run{counter, {engineProgram(), wf_, "P", "0"}, "P", 0};
  ASSERT_TRUE(startInstance(run));
  walk(run);

  EXPECT_EQ(one("select VAL from WF_INSTANCE_NODE where NODE = 'Q'"), "ax");
  EXPECT_EQ(systemLog(), Lines{});
  const std::string nodeResult =
      "select VAL from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2 and NODE = :3";
  for (const std::string& statement : {big + "\r\n", big, nodeResult}) {
    ASSERT_EQ(counter.most.count(statement), 1u) << statement << " did not run";
    EXPECT_EQ(counter.most[statement], 1u) << statement;
  }
}

}  // namespace
}  // namespace vlt::engine::test
