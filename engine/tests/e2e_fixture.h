// Fixture of the engine's end-to-end tests: a fresh repository database (from
// scripts/vlt_mysql.sql) and a small corporate database per test on the private
// MariaDB, named per test process so that parallel runs from any build directory never
// share one; a vocabulary for defining processes, a way to start the vltengine program
// with a command line, and readers for what it wrote.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repotestdb.h"

namespace vlt::engine::test {

struct EngineRun {
  std::string console;
  int status = -1;
};

class EngineE2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Statements on the repository and the corporate database; a failure fails the test.
  void sql(const std::string& statement);
  void corpSql(const std::string& statement);
  // Rows of a repository query, NULL as "<null>", columns joined by "|".
  std::vector<std::string> rows(const std::string& query);
  std::string one(const std::string& query);

  void process(const std::string& name, const std::string& parms, const std::string& start,
               int loopMode = 0);
  void node(const std::string& process, const std::string& node, const std::string& type,
            const std::string& val = "", const std::string& end = "N",
            const std::string& sync = "A", const std::string& mode = "A");
  void edge(const std::string& process, const std::string& node,
            const std::optional<std::string>& next);
  void bind(const std::string& process, const std::string& node, const std::string& id,
            const std::string& val);
  void function(const std::string& id, const std::string& statement);

  // Starts the engine with the profile and `args` and waits for it.
  EngineRun engine(const std::vector<std::string>& args);
  // Starts the engine without waiting; wait() collects it. `input`, when a descriptor,
  // becomes its standard input.
  int startEngine(const std::vector<std::string>& args, int input = -1);
  EngineRun wait(int pid);
  // Waits, however long it takes, until every engine of `pids` is held in a statement
  // that begins with `statement` (by a lock the test holds); false as soon as one of
  // them has ended instead.
  bool allHeldIn(const std::vector<int>& pids, const std::string& statement);

  // "NODE>NEXT=STATUS" for every edge row of the instance, sorted.
  std::vector<std::string> edges(const std::string& process, int instance);
  std::string status(const std::string& process, int instance);
  // "NODE|SQL|SQL_RESULT" of the instance log in insertion order.
  std::vector<std::string> log(const std::string& process, int instance);
  std::vector<std::string> systemLog();

  std::string wf_;       // repository database, also the profile name
  std::string corp_;     // corporate database
  std::string scratch_;  // a private directory for files
  std::string program_;  // the engine program started; empty: engineProgram()

 private:
  std::unique_ptr<vlt::test::RepoTestDb> repo_;
  std::unique_ptr<vlt::test::RootSession> corpSession_;

  int counter_ = 0;
  std::map<int, std::string> consoles_;  // pid -> file holding its console output
};

std::string banner();

// The whole contents of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// `prefix` and then `n`: names of the processes of a table's cases. (Built by appending:
// "literal" + std::to_string() draws a false -Wrestrict from GCC 12 in Release builds.)
std::string numbered(const std::string& prefix, int n);

// The vltengine program of this build.
std::string engineProgram();

}  // namespace vlt::engine::test
