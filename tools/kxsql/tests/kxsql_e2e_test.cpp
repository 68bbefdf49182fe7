// kxsql as a whole program: its output for a few statements against the private
// MariaDB through libkestrix.so. Each test uses its own table (kxsql_e2e_<test>).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "library.h"
#include "testenv.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class KxsqlE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    if (stat((dbx::programDirectory() + "/libkestrix.so").c_str(), &st) != 0)
      GTEST_SKIP() << "libkestrix.so is not built";
    if (!vlt::test::mysqlServer().available()) GTEST_SKIP() << "no private MariaDB";
    char dir[] = "/tmp/kxsql_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    table =
        std::string("kxsql_e2e_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    run({"drop table if exists " + table});
  }
  void TearDown() override {
    if (tmp.empty()) return;
    run({"drop table if exists " + table});
    for (const char* f : {"/in", "/out", "/err"}) unlink((tmp + f).c_str());
    rmdir(tmp.c_str());
  }
  // Runs kxsql with the server's connection options (password from the environment),
  // then args, with `input` on standard input.
  Outcome run(std::vector<std::string> args, const std::string& input = "",
              bool connectOptions = true) {
    const auto& s = vlt::test::mysqlServer();
    std::vector<std::string> argv = {dbx::programDirectory() + "/kxsql"};
    if (connectOptions)
      argv.insert(argv.end(),
                  {"-h", s.host + ":" + std::to_string(s.port), "-D", s.database, "-u", s.user});
    argv.insert(argv.end(), args.begin(), args.end());
    std::ofstream(tmp + "/in", std::ios::binary) << input;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (tmp + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (tmp + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&fa, 2, (tmp + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = {"KXSQL_PASSWORD=" + s.password};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("KXSQL_PASSWORD=", 0) != 0) env.push_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    Outcome r;
    pid_t pid = 0;
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(tmp + "/out");
    r.err = slurp(tmp + "/err");
    return r;
  }
  std::string tmp, table;
};

TEST_F(KxsqlE2eTest, PrintsResultSetsAndRowCounts) {
  Outcome r = run({"create table " + table + " (ID int, NAME varchar(20), NOTE text)",
                   "insert into " + table +
                       " values (1, 'plain', NULL), (2, 'tab\\there', 'line\\nbreak \\\\ end'),"
                       " (3, '', '12:30')",
                   "select * from " + table + " order by ID;"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0 rows affected\n"
            "3 rows affected\n"
            "ID\tNAME\tNOTE\n"
            "1\tplain\t\\N\n"
            "2\ttab\\there\tline\\nbreak \\\\ end\n"
            "3\t\t12:30\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(KxsqlE2eTest, ReadsStatementsFromStandardInput) {
  Outcome r = run({}, "create table " + table + " (A int);\ninsert into " + table +
                          "\n values (1), (2);\nselect count(*) AS N\n from " + table + ";\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 rows affected\n2 rows affected\nN\n2\n");
  r = run({}, "select 1 AS ONE\nselect NULL AS N\n");
  EXPECT_EQ(r.out, "ONE\n1\nN\n\\N\n");
}

TEST_F(KxsqlE2eTest, FetchOnlyPrintsNoRows) {
  Outcome r = run({"--fetch-only", "select 1", "select 'x' union select 'y'"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(KxsqlE2eTest, ErrorsGoToStandardErrorWithStatusOne) {
  Outcome r = run({"select 1 AS A", "selec 2", "select 3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "A\n1\n");  // stops at the failing statement
  EXPECT_NE(r.err.find("kxsql: Failed to query the server.(Error \"1064\""), std::string::npos)
      << r.err;

  r = run({"-p", "wrong-password", "select 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to connect to MySQL server"), std::string::npos) << r.err;

  r = run({"--bogus"}, "", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;

  r = run({"--help"}, "", false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: kxsql", 0), 0u) << r.out;
}

TEST_F(KxsqlE2eTest, CustomInfoAndVariantReachTheDriver) {
  Outcome r = run({"--custom-info", "Compressed=False", "select 'ok' AS R"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "R\nok\n");
}

}  // namespace
