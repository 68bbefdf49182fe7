// The shared data services against a fresh repository in the private MariaDB, reached
// through the data module's connections (dbx and libkestrix.so): instance numbering,
// settings read and write, the SQL runner's report and the system log.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dm.h"
#include "error.h"
#include "procs.h"
#include "repotestdb.h"
#include "testenv.h"
#include "uEncrypt.h"

// Declared so the spawned probe can be given this process's environment after its own variables.
extern char** environ;

namespace vlt {
namespace {

// Stands in for the administrator's message box, which a library test cannot show.
class RecordingSink : public SqlReportSink {
 public:
  // Keeps every report in order, so tests can assert how many reports a call produced and what
  // they said.
  void report(const std::string& text) override { reports.push_back(text); }
  std::vector<std::string> reports;
};

// Host and port travel together as "host:port" in the host field, the same form log_probe gets
// through VLT_PROBE_HOST.
ConnectionValues serverValues(const std::string& database) {
  const auto& s = test::mysqlServer();
  return {"MySQL", s.host + ":" + std::to_string(s.port), database, s.user, s.password};
}

// Each test gets a fresh repository database and a data module whose VLT connection is open on it.
// Reports of failing SQL land in sink_ unless a test installs another sink.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion failure in SetUp skips the test body, so no test runs against a missing
    // database or connection.
    ASSERT_TRUE(db_.ok()) << db_.error();
    const Status status = openConnection(dm_.VLT, serverValues(db_.name()));
    ASSERT_TRUE(status.ok()) << status.message();
  }
  void exec(const std::string& sql) { ASSERT_EQ(db_.exec(sql), "") << sql; }
  // The markers keep an empty string, a NULL and a missing row apart in expectations.
  std::string value(const std::string& sql) {
    const auto rows = db_.query(sql);
    return rows.empty() ? "<no row>" : rows[0][0].value_or("<NULL>");
  }

  // Member order matters: sink_ is built before dm_, which receives its address, and is destroyed
  // after it.
  test::RepoTestDb db_{"repository_services"};
  RecordingSink sink_;
  Tdm dm_{&sink_};
};

// Order has instances 1, 2 and 5, so the next number is 5 + 1 = 6 whatever their status. Other's 9
// does not count, and a process with no rows starts at 1.
TEST_F(Services, InstanceNumbering) {
  EXPECT_EQ(nextInstanceNumber(dm_, dm_.sqlVLT, "Order"), 1) << "first instance";
  exec(
      "insert into WF_INSTANCE values ('Order', 1, '', 'PND', '', 0, now()), "
      "('Order', 2, '', 'CMP', '', 0, now()), ('Order', 5, '', 'HLD', '', 0, now()), "
      "('Other', 9, '', 'PND', '', 0, now())");
  EXPECT_EQ(nextInstanceNumber(dm_, dm_.sqlVLT, "Order"), 6) << "one more than the largest";
  EXPECT_EQ(nextInstanceNumber(dm_, dm_.sqlVLT, "New"), 1) << "other processes do not count";
  EXPECT_TRUE(sink_.reports.empty());
}

// TWICE has two rows and the expected value is the first one returned. The lowercase lookup at the
// end relies on the database's case-insensitive collation.
TEST_F(Services, SettingsRead) {
  exec(
      "insert into WF_SETTINGS values ('T', 'TRIMMED', '  value \t'), ('T', 'NULL', null), "
      "('T', 'BLANKS', '    '), ('T', 'TWICE', 'first'), ('T', 'TWICE', 'second')");
  struct Case {
    const char *section, *identifier, *value, *why;
  } cases[] = {
      {"SYSTEM", "STATUS", "ON", "installed row"},
      {"T", "TRIMMED", "value", "surrounding blanks removed"},
      {"T", "MISSING", "", "no row"},
      {"T", "NULL", "", "NULL value"},
      {"T", "BLANKS", "", "only blanks"},
      {"T", "TWICE", "first", "the first row the database returns"},
      {"t", "trimmed", "value", "the collation ignores letter case"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readSetting(dm_, c.section, c.identifier), c.value) << c.why;
  EXPECT_TRUE(sink_.reports.empty());
}

// A write to an identifier with no row changes nothing: the row count stays the same, nothing is
// created and nothing is reported.
TEST_F(Services, SettingsWriteUpdatesButNeverCreates) {
  writeSetting(dm_, "CONNECTIONS", "EMAILSERVER", "mail.example.com");
  EXPECT_EQ(readSetting(dm_, "CONNECTIONS", "EMAILSERVER"), "mail.example.com");
  const std::string before = value("select count(*) from WF_SETTINGS");
  writeSetting(dm_, "CONNECTIONS", "NOSUCH", "x");
  EXPECT_EQ(value("select count(*) from WF_SETTINGS"), before);
  EXPECT_EQ(readSetting(dm_, "CONNECTIONS", "NOSUCH"), "");
  EXPECT_TRUE(sink_.reports.empty()) << "a missing row is no error";
}

// The password is stored scrambled, and corporateValues must hand it back unscrambled with the
// other four CORP values.
TEST_F(Services, CorporateValuesFromSettings) {
  writeSetting(dm_, "CONNECTIONS", "CORPTYPE", "MySQL");
  writeSetting(dm_, "CONNECTIONS", "CORPHOST", "corp.example.com");
  writeSetting(dm_, "CONNECTIONS", "CORPNAME", "corp");
  writeSetting(dm_, "CONNECTIONS", "CORPUSERID", "reader");
  writeSetting(dm_, "CONNECTIONS", "CORPPASSWORD", scramble("pw1"));
  EXPECT_EQ(corporateValues(dm_),
            (ConnectionValues{"MySQL", "corp.example.com", "corp", "reader", "pw1"}));
}

// Opening the bad statement directly first captures the driver's exact message. The runner's
// report must hold that message after the statement trimmed of its surrounding blanks and line
// end.
TEST_F(Services, RunnerReportsAFailingStatementAndTheCallerGoesOn) {
  dbx::Query& q = dm_.sqlVLT;
  q.setSql("  selec * from WF_SETTINGS \n");
  std::string message;
  try {
    q.open();
  } catch (const dbx::Error& e) {
    message = e.message();
  }
  ASSERT_FALSE(message.empty());
  // On failure the runner returns 0, reports once and leaves the query closed.
  EXPECT_EQ(runSql(dm_, q, kOpen), 0);
  ASSERT_EQ(sink_.reports.size(), 1u);
  EXPECT_EQ(sink_.reports[0],
            "An error occurred running SQL statement: selec * from WF_SETTINGS"
            "\n\nMessage: " +
                message);
  EXPECT_FALSE(q.active()) << "a failed query reads as no row";

  q.setSql("update WF_SETTINGS set VAL = 'x' where SECTION = :1");
  q.bindString(1, "INTEGRATIONS");
  // kExecSQL returns the number of affected rows: the INTEGRATIONS section of a fresh repository
  // holds 18 rows.
  EXPECT_EQ(runSql(dm_, q, kExecSQL), 18) << "rows affected";
  q.setSql("select count(*) from WF_SETTINGS");
  EXPECT_EQ(runSql(dm_, q, kOpen), 0);
  ASSERT_TRUE(q.active());
  // An update leaves the row count unchanged, so the total is still the fresh repository's 34, and
  // no further report was made.
  EXPECT_EQ(q.asString(0), "34");
  EXPECT_EQ(sink_.reports.size(), 1u);
}

// Only the exact command constants run anything. Other spellings, including case variants and the
// empty string, return 0 without running or reporting, as the unchanged count below shows.
TEST_F(Services, RunnerCommandsAreComparedExactly) {
  dbx::Query& q = dm_.sqlVLT;
  q.setSql("delete from WF_SETTINGS");
  for (const char* command : {"execsql", "EXECSQL", "Exec", ""})
    EXPECT_EQ(runSql(dm_, q, command), 0) << command;
  EXPECT_EQ(value("select count(*) from WF_SETTINGS"), "34") << "nothing ran";
  EXPECT_TRUE(sink_.reports.empty());
}

// With this sink the runner's report becomes a WF_SYSTEM_LOG row. PARMS holds the test process's
// own command-line text, and the third column is 1 when LOG_DATETIME is within the last day.
TEST_F(Services, SystemLogSinkWritesTheReportWithTheCommandLine) {
  SystemLogSink logSink(dm_);
  dm_.setReportSink(&logSink);
  dm_.sqlVLT.setSql("select nosuchcolumn from WF_SETTINGS");
  runSql(dm_, dm_.sqlVLT, kOpen);
  const auto rows = db_.query(
      "select PARMS, LOG_MESSAGE, LOG_DATETIME > now() - interval 1 day "
      "from WF_SYSTEM_LOG");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], commandLineText(currentCommandLine()));
  EXPECT_EQ(rows[0][1]->rfind("An error occurred running SQL statement: select nosuchcolumn "
                              "from WF_SETTINGS\n\nMessage: ",
                              0),
            0u)
      << *rows[0][1];
  EXPECT_EQ(*rows[0][2], "1");
}

// With the log table dropped every log insert fails. The expectation is that this failure is not
// reported again to the same sink, which would loop, and that later statements still run.
TEST_F(Services, FailingLogInsertIsConsumedSilently) {
  exec("drop table WF_SYSTEM_LOG");
  SystemLogSink logSink(dm_);
  dm_.setReportSink(&logSink);
  systemLog(dm_, "lost");
  dm_.sqlVLT.setSql("selec 1");
  EXPECT_EQ(runSql(dm_, dm_.sqlVLT, kOpen), 0) << "no endless logging of the log's failure";
  EXPECT_EQ(readSetting(dm_, "SYSTEM", "STATUS"), "ON") << "the program goes on";
}

// Writing a log row between reading two rows must leave the open result where it was: the first
// row before the call, the second after next().
TEST_F(Services, LogRowDoesNotDisturbAnOpenQuery) {
  dbx::Query& q = dm_.sqlVLT;
  q.setSql("select IDENTIFIER from WF_SETTINGS where SECTION = 'SYSTEM' order by 1");
  runSql(dm_, q, kOpen);
  ASSERT_TRUE(q.active());
  systemLog(dm_, "between two rows");
  EXPECT_EQ(q.asString(0), "EMAIL_ID");
  q.next();
  EXPECT_EQ(q.asString(0), "STATUS");
  EXPECT_EQ(value("select LOG_MESSAGE from WF_SYSTEM_LOG"), "between two rows");
}

TEST_F(Services, SystemLogRowOfAProgramStartedWithThreeArguments) {
  const auto& s = test::mysqlServer();
  std::vector<std::string> env = {"VLT_PROBE_HOST=" + s.host + ":" + std::to_string(s.port),
                                  "VLT_PROBE_DATABASE=" + db_.name(), "VLT_PROBE_USER=" + s.user,
                                  "VLT_PROBE_PASSWORD=" + s.password};
  // The probe's variables come first, followed by the rest of this process's environment.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<std::string> args = {"vlt_repo_log_probe", "wfdb", "Order Approval", "0"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VLT_LOG_PROBE, nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A blank, the program's path, then each argument after one blank.
  const std::string path = std::filesystem::canonical(VLT_LOG_PROBE).string();
  EXPECT_EQ(value("select PARMS from WF_SYSTEM_LOG where LOG_MESSAGE = 'probe'"),
            " " + path + " wfdb Order Approval 0");
}

// A vendor missing from the table keeps the MySQL defaults and still connects.
TEST(Connections, UnknownVendorAndMissingProfileConnectAsMySql) {
  const auto& s = test::mysqlServer();
  dbx::Connection connection;
  ConnectionValues values = serverValues(s.database);
  values.vendor = "mysql";  // not in the table: the MySQL defaults stay
  const Status ok = openConnection(connection, values);
  EXPECT_TRUE(ok.ok()) << ok.message();
  EXPECT_TRUE(connection.connected());

  // Five empty values (a profile that is not in the file) reach the MySQL driver,
  // whose error is the message.
  const Status failed = openConnection(connection, ConnectionValues{});
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.message().empty());
  EXPECT_FALSE(connection.connected());
  // After a failed open the connection still carries the MySQL defaults' driver name.
  EXPECT_EQ(connection.driverName(), "Kestrix");
}

}  // namespace
}  // namespace vlt
