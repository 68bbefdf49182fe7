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
#include "testenv.h"
#include "uEncrypt.h"

extern char** environ;

namespace vlt::engine::test {
namespace {

std::string lowerName(std::string s) {
  for (char& c : s) c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
  return s.substr(0, 40);
}

void run(MYSQL* m, const std::string& statement) {
  ASSERT_EQ(mysql_real_query(m, statement.data(), statement.size()), 0) << mysql_error(m) << "\n"
                                                                        << statement;
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

// The install script's statements: blocks separated by empty lines.
std::vector<std::string> scriptStatements(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

std::string quoted(MYSQL* m, const std::string& s) {
  std::string e(s.size() * 2 + 1, '\0');
  e.resize(mysql_real_escape_string(m, e.data(), s.data(), s.size()));
  return "'" + e + "'";
}

}  // namespace

std::string engineProgram() {
  const char* chosen = std::getenv("VLT_ENGINE_UNDER_TEST");
  return chosen && *chosen ? chosen : VLT_ENGINE_PROGRAM;
}

std::string banner() {
  std::string out;
  for (const auto& l : bannerLines()) out += l + "\n";
  return out;
}

void EngineE2E::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The same case runs against both engine builds, perhaps at the same time.
  const bool real = engineProgram() != VLT_ENGINE_PROGRAM;
  wf_ = (real ? "engkx_" : "engcc_") + lowerName(info->name());
  corp_ = wf_ + "_c";
  std::string error;
  admin_ = connectPrivate("", error);
  ASSERT_TRUE(admin_) << error;
  for (const auto& db : {wf_, corp_}) {
    run(admin_.get(), "drop database if exists " + db);
    run(admin_.get(), "create database " + db + " character set utf8mb4");
  }
  run(admin_.get(), "use " + wf_);
  for (const auto& s : scriptStatements(VLT_SOURCE_DIR "/scripts/vlt_mysql.sql")) sql(s);
  // Profiles and settings as the administrator writes them, for the engine over the
  // shared data module; the Connector/C build reads only CORPNAME.
  scratch_ = (std::filesystem::temp_directory_path() / wf_).string();
  std::filesystem::remove_all(scratch_);
  std::filesystem::create_directories(scratch_);
  setenv("VLT_CONFIG_DIR", scratch_.c_str(), 1);
  const auto& server = vlt::test::mysqlServer();
  const std::string host = server.host + ":" + std::to_string(server.port);
  for (const std::string& db : {wf_, std::string("enge2e_no_such_db")}) {
    ASSERT_TRUE(vlt::writeProfile(db, {"MySQL", host, db, server.user, server.password}).ok());
  }
  const std::pair<const char*, std::string> settings[] = {
      {"CORPTYPE", "MySQL"},
      {"CORPHOST", host},
      {"CORPNAME", corp_},
      {"CORPUSERID", server.user},
      {"CORPPASSWORD", vlt::scramble(server.password)}};
  for (const auto& [id, val] : settings) {
    sql("update WF_SETTINGS set VAL = " + quoted(admin_.get(), val) +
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
  if (!admin_) return;
  for (const auto& db : {wf_, corp_}) {
    const std::string s = "drop database if exists " + db;
    mysql_real_query(admin_.get(), s.data(), s.size());
  }
  std::filesystem::remove_all(scratch_);
}

void EngineE2E::sql(const std::string& statement) {
  run(admin_.get(), "use " + wf_);
  run(admin_.get(), statement);
}

void EngineE2E::corpSql(const std::string& statement) {
  run(admin_.get(), "use " + corp_);
  run(admin_.get(), statement);
}

std::vector<std::string> EngineE2E::rows(const std::string& query) {
  run(admin_.get(), "use " + wf_);
  std::vector<std::string> out;
  EXPECT_EQ(mysql_real_query(admin_.get(), query.data(), query.size()), 0)
      << mysql_error(admin_.get());
  MYSQL_RES* res = mysql_store_result(admin_.get());
  if (!res) return out;
  const unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    std::string line;
    for (unsigned i = 0; i < n; ++i) line += (i ? "|" : "") + std::string(r[i] ? r[i] : "<null>");
    out.push_back(line);
  }
  mysql_free_result(res);
  return out;
}

std::string EngineE2E::one(const std::string& query) {
  const auto r = rows(query);
  return r.empty() ? "<none>" : r[0];
}

void EngineE2E::process(const std::string& name, const std::string& parms, const std::string& start,
                        int loopMode) {
  MYSQL* m = admin_.get();
  sql("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values (" + quoted(m, name) +
      "," + quoted(m, parms) + "," + quoted(m, start) + "," + std::to_string(loopMode) + ")");
}

void EngineE2E::node(const std::string& process, const std::string& node, const std::string& type,
                     const std::string& val, const std::string& end, const std::string& sync,
                     const std::string& mode) {
  MYSQL* m = admin_.get();
  sql("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, "
      "CREATE_OR_APPEND, VAL) values (" +
      quoted(m, process) + "," + quoted(m, node) + "," + quoted(m, type) + "," + quoted(m, end) +
      "," + quoted(m, sync) + "," + quoted(m, mode) + "," + quoted(m, val) + ")");
}

void EngineE2E::edge(const std::string& process, const std::string& node,
                     const std::optional<std::string>& next) {
  MYSQL* m = admin_.get();
  sql("insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values (" + quoted(m, process) + "," +
      quoted(m, node) + "," + (next ? quoted(m, *next) : "NULL") + ")");
}

void EngineE2E::bind(const std::string& process, const std::string& node, const std::string& id,
                     const std::string& val) {
  MYSQL* m = admin_.get();
  sql("insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values (" +
      quoted(m, process) + "," + quoted(m, node) + "," + quoted(m, id) + "," + quoted(m, val) +
      ")");
}

void EngineE2E::function(const std::string& id, const std::string& statement) {
  MYSQL* m = admin_.get();
  sql("insert into WF_SQL_HDR (SQL_ID, SQL_NAME, SQL_SOURCE, `SQL`) values (" + quoted(m, id) +
      ", 'f', 'test', " + quoted(m, statement) + ")");
}

int EngineE2E::startEngine(const std::vector<std::string>& args) {
  std::vector<std::string> full = {engineProgram(), wf_};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = scratch_ + "/console." + std::to_string(counter_++);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  consoles_[pid] = out;
  return pid;
}

EngineRun EngineE2E::wait(int pid) {
  int st = 0;
  EngineRun r;
  if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  std::ifstream in(consoles_[pid]);
  std::stringstream s;
  s << in.rdbuf();
  r.console = s.str();
  return r;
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
    const size_t a = line.find('|'), b = line.rfind('|');
    line = line.substr(0, a) + ">" + line.substr(a + 1, b - a - 1) + "=" + line.substr(b + 1);
  }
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

std::vector<std::string> EngineE2E::systemLog() {
  return rows("select LOG_MESSAGE from WF_SYSTEM_LOG");
}

}  // namespace vlt::engine::test
