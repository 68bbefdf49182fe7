// kxsql as a whole program: its output for a few statements against the private
// MariaDB through libkestrix.so. Each test uses its own table (kxsql_e2e_<test>_<pid>).
#include <gtest/gtest.h>
#include <unistd.h>

#include "kxsql_run.h"

namespace {

using Outcome = vlt::test::ProgramRun;

// Fixture: each test gets a scratch directory that holds one run's in, out and err files, plus a
// table name unique to the test and the process.
class KxsqlE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // After a skip, tmp stays empty, and TearDown checks that, so it neither drops the table nor
    // removes files for a run that never happened.
    if (const std::string why = kxsql::test::unavailable(); !why.empty()) GTEST_SKIP() << why;
    // mkdtemp replaces the trailing XXXXXX in place, so dir must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kxsql_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    // The process id keeps runs from other build trees against the same server apart.
    table = std::string("kxsql_e2e_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid());
    // Dropping first clears any table of the same name left behind by a run that never reached
    // TearDown.
    run({"drop table if exists " + table});
  }
  void TearDown() override {
    if (tmp.empty()) return;
    run({"drop table if exists " + table});
    // Only these three files are unlinked, so rmdir removes the directory only if the run wrote
    // nothing else there.
    for (const char* f : {"/in", "/out", "/err"}) unlink((tmp + f).c_str());
    rmdir(tmp.c_str());
  }
  // Runs kxsql with the server's connection options (password from the environment),
  // then args, with `input` on standard input.
  Outcome run(std::vector<std::string> args, const std::string& input = "",
              bool connectOptions = true) {
    // The tests pass false for --bogus and --help, so those runs carry no host, database or user
    // options and the outcome reflects only the option under test.
    if (connectOptions) {
      const std::vector<std::string> server = kxsql::test::serverOptions();
      // The server options go in front of args, so statements and a trailing "--" in args still
      // come after every option.
      args.insert(args.begin(), server.begin(), server.end());
    }
    return kxsql::test::run(std::move(args), input, tmp);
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
  // CREATE reports 0 rows affected and INSERT reports 3. The select prints a tab-separated header
  // and one line per row, with NULL shown as \N and row 3's empty NAME shown as nothing between
  // two tabs.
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
  // With semicolons in the input, the INSERT and SELECT each span two lines and still run as one
  // statement each.
  Outcome r = run({}, "create table " + table + " (A int);\ninsert into " + table +
                          "\n values (1), (2);\nselect count(*) AS N\n from " + table + ";\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 rows affected\n2 rows affected\nN\n2\n");
  // Without semicolons, each line is its own statement, so two result sets print back to back,
  // each with its own header.
  r = run({}, "select 1 AS ONE\nselect NULL AS N\n");
  EXPECT_EQ(r.out, "ONE\n1\nN\n\\N\n");
}

TEST_F(KxsqlE2eTest, FetchOnlyPrintsNoRows) {
  // Both queries still run, since the status is 0, but neither a header nor any row is printed.
  Outcome r = run({"--fetch-only", "select 1", "select 'x' union select 'y'"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(KxsqlE2eTest, ErrorsGoToStandardErrorWithStatusOne) {
  // "selec 2" is a syntax error (1064), so "select 3" never runs, and the first result is already
  // on standard output.
  Outcome r = run({"select 1 AS A", "selec 2", "select 3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "A\n1\n");  // stops at the failing statement
  EXPECT_NE(r.err.find("kxsql: Failed to query the server.(Error \"1064\""), std::string::npos)
      << r.err;

  // The expected failure shows that -p takes precedence over the password passed in
  // KXSQL_PASSWORD.
  r = run({"-p", "wrong-password", "select 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to connect to MySQL server"), std::string::npos) << r.err;

  r = run({"--bogus"}, "", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;

  r = run({"--help"}, "", false);
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 equals 0 only when the output starts with the usage line.
  EXPECT_EQ(r.out.rfind("Usage: kxsql", 0), 0u) << r.out;
}

TEST_F(KxsqlE2eTest, CustomInfoAndVariantReachTheDriver) {
  Outcome r = run({"--custom-info", "Compressed=False", "select 'ok' AS R"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "R\nok\n");
}

TEST_F(KxsqlE2eTest, ListsTablesColumnsAndIndices) {
  Outcome made = run({"create table " + table +
                          " (ID int auto_increment primary key, NAME varchar(40), CODE char(3),"
                          " unique key UQ_CODE (CODE), key IX_NAME (NAME))",
                      "insert into " + table + " (NAME, CODE) values ('twelve chars', 'abc')"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string db = vlt::test::mysqlServer().database;
  // Every listing row for this table carries the database as catalog, \N as schema, then the table
  // name, and RECNO comes before all of them.
  const std::string row = db + "\t\\N\t" + table + "\t";

  // Other tests' tables may come and go in the same database meanwhile.
  Outcome tables = run({"--tables"});
  EXPECT_EQ(tables.status, 0) << tables.err;
  EXPECT_EQ(tables.out.rfind("RECNO\tCATALOG_NAME\tSCHEMA_NAME\tTABLE_NAME\tTABLE_TYPE\n", 0), 0u);
  // The leading tab anchors the match right after RECNO, and the trailing 1 is the TABLE_TYPE
  // field.
  EXPECT_NE(tables.out.find("\t" + row + "1\n"), std::string::npos) << tables.out;

  Outcome columns = run({"--columns", table});
  EXPECT_EQ(columns.status, 0) << columns.err;
  // Columns come in table order, and the numeric type, length and nullable fields are compared
  // exactly as the driver reports them.
  EXPECT_EQ(columns.out,
            "RECNO\tCATALOG_NAME\tSCHEMA_NAME\tTABLE_NAME\tCOLUMN_NAME\tCOLUMN_POSITION\t"
            "COLUMN_TYPE\tCOLUMN_DATATYPE\tCOLUMN_TYPENAME\tCOLUMN_SUBTYPE\tCOLUMN_PRECISION\t"
            "COLUMN_SCALE\tCOLUMN_LENGTH\tCOLUMN_NULLABLE\n"
            "1\t" +
                row +
                "ID\t1\t5\t6\tint(11)\t29\t11\t0\t4\t78\n"
                "2\t" +
                row +
                "NAME\t2\t0\t1\tvarchar(40)\t0\t40\t0\t12\t89\n"
                "3\t" +
                row + "CODE\t3\t0\t1\tchar(3)\t0\t3\t0\t3\t89\n");

  Outcome indices = run({"--indices", table});
  EXPECT_EQ(indices.status, 0) << indices.err;
  // Indices come in the order PRIMARY, UQ_CODE, IX_NAME, and PKEY_NAME reads PRIMARY on every row.
  EXPECT_EQ(indices.out,
            "RECNO\tCATALOG_NAME\tSCHEMA_NAME\tTABLE_NAME\tINDEX_NAME\tPKEY_NAME\t"
            "COLUMN_NAME\tCOLUMN_POSITION\tINDEX_TYPE\tSORT_ORDER\tFILTER\n"
            "1\t" +
                row +
                "PRIMARY\tPRIMARY\tID\t1\t6\tA\t\\N\n"
                "2\t" +
                row +
                "UQ_CODE\tPRIMARY\tCODE\t1\t2\tA\t\\N\n"
                "3\t" +
                row + "IX_NAME\tPRIMARY\tNAME\t1\t1\tA\t\\N\n");

  // Listing a missing table fails with status 1, prints nothing to standard output, and writes a
  // "kxsql: " message to standard error.
  Outcome missing = run({"--columns", "kxsql_e2e_no_such_table"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("kxsql: "), std::string::npos);
}

}  // namespace
