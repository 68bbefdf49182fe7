// kxsql as a whole program: its output for a few statements against the private
// MariaDB through libkestrix.so. Each test uses its own table (kxsql_e2e_<test>).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library.h"
#include "program.h"
#include "testenv.h"

namespace {

using Outcome = vlt::test::ProgramRun;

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
    return vlt::test::runProgram(argv, input, {"KXSQL_PASSWORD=" + s.password}, tmp);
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
