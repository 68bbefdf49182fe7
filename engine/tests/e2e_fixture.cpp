/*
 * Builds a private MariaDB world for each end-to-end engine test and runs the engine program
 * against it. SetUp creates the repository database, installs its schema, and creates a corporate
 * database seeded with an EMP table. It writes connection profiles into a scratch directory named
 * by VLT_CONFIG_DIR and points the repository's CONNECTIONS settings at the corporate database.
 * The definition helpers insert process, node, edge, bind and SQL rows through quoted literals.
 * startEngine spawns the engine with the repository name first, sending its standard output to a
 * numbered file kept per pid. wait reaps the process and reads that file, and the readers flatten
 * query rows into strings.
 */
#include "e2e_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "banner.h"
#include "procs.h"
#include "repotestdb.h"
#include "testenv.h"
#include "uEncrypt.h"

extern char** environ;

namespace vlt::engine::test {
namespace {

// Wraps s as a single-quoted SQL literal by doubling each quote and backslash, so O'Brien becomes
// 'O''Brien' and a\b becomes 'a\\b'; the server reads both back as the original text.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += c;  // doubled: the server's own escapes
    out += c;
  }
  return out + "'";
}

// ASSERT_EQ here returns only from run, not from the calling test, so the caller goes on after a
// failed statement while the test is still marked failed.
void run(vlt::test::RootSession& session, const std::string& statement) {
  const std::string error = session.exec(statement);
  ASSERT_EQ(error, "") << statement;
}

}  // namespace

std::string engineProgram() { return VLT_ENGINE_PROGRAM; }

std::string numbered(const std::string& prefix, int n) {
  std::string out = prefix;
  out += std::to_string(n);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ends every banner line with a newline, so the lines "a" and "b" give "a\nb\n".
std::string banner() {
  std::string out;
  for (const auto& l : bannerLines()) out += l + "\n";
  return out;
}

void EngineE2E::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The database's name carries the case and this process's id.
  repo_ = std::make_unique<vlt::test::RepoTestDb>(std::string("e2e_") + info->name(), false);
  ASSERT_TRUE(repo_->ok()) << repo_->error();
  // Every later name derives from the one RepoTestDb chose: the corporate database is that name
  // plus "_c", and the scratch directory and a profile carry it too.
  wf_ = repo_->name();
  corp_ = wf_ + "_c";
  // Set before the install script runs, so the tables it creates inherit utf8mb4 as the database
  // default.
  run(repo_->root(), "alter database `" + wf_ + "` character set utf8mb4");
  const std::string installed =
      vlt::test::runInstallScript(repo_->root(), vlt::test::mysqlInstallScriptPath());
  ASSERT_EQ(installed, "");
  run(repo_->root(), "create database `" + corp_ + "` character set utf8mb4");
  corpSession_ = std::make_unique<vlt::test::RootSession>(corp_);
  ASSERT_TRUE(corpSession_->connected()) << corpSession_->connectError();
  // Profiles and settings as the administrator writes them.
  scratch_ = (std::filesystem::temp_directory_path() / wf_).string();
  std::filesystem::remove_all(scratch_);
  std::filesystem::create_directories(scratch_);
  // Overwrites any inherited value; spawned engines receive environ and therefore read the
  // profiles written here.
  setenv("VLT_CONFIG_DIR", scratch_.c_str(), 1);
  const auto& server = vlt::test::mysqlServer();
  const std::string host = server.host + ":" + std::to_string(server.port);
  // Two profiles are written: one for the repository, and one naming a database that this fixture
  // never creates.
  for (const std::string& db : {wf_, std::string("enge2e_no_such_db")}) {
    ASSERT_TRUE(vlt::writeProfile(db, {"MySQL", host, db, server.user, server.password}).ok());
  }
  // Only the password is stored through vlt::scramble; the other values are written as plain text.
  const std::pair<const char*, std::string> settings[] = {
      {"CORPTYPE", "MySQL"},
      {"CORPHOST", host},
      {"CORPNAME", corp_},
      {"CORPUSERID", server.user},
      {"CORPPASSWORD", vlt::scramble(server.password)}};
  // These are updates only, so the rows must already come from the install script; a missing row
  // matches nothing and raises no error.
  for (const auto& [id, val] : settings) {
    sql("update WF_SETTINGS set VAL = " + quoted(val) +
        " where SECTION = 'CONNECTIONS' and IDENTIFIER = '" + id + "'");
  }
  corpSql(
      "create table EMP (ID int primary key, NAME varchar(50), MGR varchar(50), "
      "DEPT varchar(20))");
  corpSql(
      "insert into EMP values (1,'Ann','Mia','Sales'),(2,'O''Brien','Mia','IT'),"
      "(3,'Bo','Lee','IT')");
}

void EngineE2E::TearDown() {
  corpSession_.reset();
  // repo_ may be null or not ok when SetUp stopped early; the corporate database is dropped
  // through it before repo_.reset() drops the repository.
  if (repo_ && repo_->ok()) (void)repo_->exec("drop database if exists `" + corp_ + "`");
  repo_.reset();  // drops the repository database
  // scratch_ stays empty when SetUp stopped before creating the directory, so nothing is removed.
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
}

void EngineE2E::sql(const std::string& statement) { run(repo_->root(), statement); }

void EngineE2E::corpSql(const std::string& statement) { run(*corpSession_, statement); }

// A query error fails the test without stopping it, and the result holds no rows; for example, the
// row (1, NULL, 'x') becomes "1|<null>|x".
std::vector<std::string> EngineE2E::rows(const std::string& query) {
  std::string error;
  const auto result = repo_->query(query, &error);
  EXPECT_EQ(error, "") << query;
  std::vector<std::string> out;
  for (const auto& row : result) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += '|';
      line += row[i].value_or("<null>");
    }
    out.push_back(line);
  }
  return out;
}

std::string EngineE2E::one(const std::string& query) {
  const auto r = rows(query);
  return r.empty() ? "<none>" : r[0];
}

void EngineE2E::process(const std::string& name, const std::string& parms, const std::string& start,
                        int loopMode) {
  sql("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values (" + quoted(name) +
      "," + quoted(parms) + "," + quoted(start) + "," + std::to_string(loopMode) + ")");
}

void EngineE2E::node(const std::string& process, const std::string& node, const std::string& type,
                     const std::string& val, const std::string& end, const std::string& sync,
                     const std::string& mode) {
  sql("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, "
      "CREATE_OR_APPEND, VAL) values (" +
      quoted(process) + "," + quoted(node) + "," + quoted(type) + "," + quoted(end) + "," +
      quoted(sync) + "," + quoted(mode) + "," + quoted(val) + ")");
}

// nullopt writes SQL NULL, while an empty string writes ''; edges() then shows these as
// "E><null>=CMP" and "E>=CMP".
void EngineE2E::edge(const std::string& process, const std::string& node,
                     const std::optional<std::string>& next) {
  sql("insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values (" + quoted(process) + "," +
      quoted(node) + "," + (next ? quoted(*next) : "NULL") + ")");
}

void EngineE2E::bind(const std::string& process, const std::string& node, const std::string& id,
                     const std::string& val) {
  sql("insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values (" + quoted(process) +
      "," + quoted(node) + "," + quoted(id) + "," + quoted(val) + ")");
}

void EngineE2E::function(const std::string& id, const std::string& statement) {
  // SQL is backquoted because it is a reserved word; the name 'f' and source 'test' are fixed for
  // every function.
  sql("insert into WF_SQL_HDR (SQL_ID, SQL_NAME, SQL_SOURCE, `SQL`) values (" + quoted(id) +
      ", 'f', 'test', " + quoted(statement) + ")");
}

int EngineE2E::startEngine(const std::vector<std::string>& args, int input) {
  // The argument vector is the program, then the repository name that also names its profile, then
  // args.
  std::vector<std::string> full = {program_.empty() ? engineProgram() : program_, wf_};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The strings in full must outlive the spawn, because argv points into their buffers.
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  // counter_ gives every spawn a fresh file, console.0, console.1 and so on, even when the same
  // pid comes back.
  const std::string out = scratch_ + "/console." + std::to_string(counter_++);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected, and the file is opened in the child; standard error stays
  // shared with the test.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child gets a copy on descriptor 0, so the caller still owns input and closes it itself.
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  pid_t pid = 0;
  // posix_spawn runs argv[0] as a path with no PATH search, and the environment carries
  // VLT_CONFIG_DIR.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  consoles_[pid] = out;
  return pid;
}

EngineRun EngineE2E::wait(int pid) {
  int st = 0;
  EngineRun r;
  // status keeps its default -1 unless the child exited normally, for example when a signal ended
  // it.
  if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.console = readFile(consoles_[pid]);
  return r;
}

bool EngineE2E::allHeldIn(const std::vector<int>& pids, const std::string& statement) {
  // Counts the sessions on the repository database whose running statement starts with statement;
  // the LIKE pattern is the quoted text followed by %.
  const std::string held = "select count(*) from information_schema.PROCESSLIST where DB = '" +
                           wf_ + "' and INFO like " + quoted(statement + "%");
  // The count is compared as text, so three pids wait for one() to return "3".
  const std::string all = std::to_string(pids.size());
  while (one(held) != all) {
    for (int pid : pids) {
      siginfo_t info{};
      // WNOWAIT leaves an ended engine to wait().
      if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        return false;
      }
    }
    // Polls every 10 ms with no time limit.
    usleep(10000);
  }
  return true;
}

EngineRun EngineE2E::engine(const std::vector<std::string>& args) {
  return wait(startEngine(args));
}

std::vector<std::string> EngineE2E::edges(const std::string& process, int instance) {
  auto r = rows(
      "select NODE, coalesce(NEXT_NODE,'<null>'), NODE_STATUS from WF_INSTANCE_NODE "
      "where PROCESS = '" +
      process + "' and INSTANCE = " + std::to_string(instance));
  for (auto& line : r) {
    // a is the first separator and b the last, so the middle column lies between them; "E||CMP"
    // gives a=1 and b=2, which becomes "E>=CMP".
    const size_t a = line.find('|'), b = line.rfind('|');
    line = line.substr(0, a) + ">" + line.substr(a + 1, b - a - 1) + "=" + line.substr(b + 1);
  }
  // Sorting makes the result independent of the order in which the engine wrote the rows.
  std::sort(r.begin(), r.end());
  return r;
}

std::string EngineE2E::status(const std::string& process, int instance) {
  return one("select STATUS from WF_INSTANCE where PROCESS = '" + process +
             "' and INSTANCE = " + std::to_string(instance));
}

std::vector<std::string> EngineE2E::log(const std::string& process, int instance) {
  return rows("select NODE, `SQL`, SQL_RESULT from WF_INSTANCE_LOG where PROCESS = '" + process +
              "' and INSTANCE = " + std::to_string(instance));
}

// Reads every row of the table, not only the rows of one process.
std::vector<std::string> EngineE2E::systemLog() {
  return rows("select LOG_MESSAGE from WF_SYSTEM_LOG");
}

}  // namespace vlt::engine::test
