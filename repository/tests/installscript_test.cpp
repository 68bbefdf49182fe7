// Cutting install scripts into statements the way the administrator runs them, and
// PARMS counting.
#include "installscript.h"

#include <gtest/gtest.h>

#include "schema.h"

namespace vlt {
namespace {

using Statements = std::vector<std::string>;

// Statements are separated by one or more empty lines. Line ends, including CR, are removed from
// each statement's edges. A line that holds only a blank is not empty, so the last case stays one
// statement of three lines. An empty script yields no statements.
TEST(InstallScript, SplitsAtEmptyLines) {
  struct Case {
    const char* script;
    Statements statements;
    const char* why;
  } cases[] = {
      {"", {}, "empty script"},
      {"create table A (\n  X int\n)\n\ninsert into A values (1)\n",
       {"create table A (\n  X int\n)", "insert into A values (1)"},
       "two statements"},
      {"select 1\n\nselect 2", {"select 1", "select 2"}, "last line not empty still runs"},
      {"select 1\r\n\r\nselect 2\r\n", {"select 1", "select 2"}, "CR LF lines"},
      {"\n\nselect 1\n\n\n\nselect 2\n\n", {"select 1", "select 2"}, "runs of empty lines"},
      {"select 1\n \nselect 2", {"select 1\n \nselect 2"}, "a blank is not an empty line"},
  };
  for (const auto& c : cases) EXPECT_EQ(splitInstallScript(c.script), c.statements) << c.why;
}

TEST(InstallScript, PathsByVendor) {
  // Vendor names must match exactly; the lowercase "mysql" below gets an empty path.
  EXPECT_EQ(installScriptPath("DB2"), "scripts/vlt_db2.sql");
  EXPECT_EQ(installScriptPath("MySQL"), "scripts/vlt_mysql.sql");
  EXPECT_EQ(installScriptPath("Oracle"), "scripts/vlt_oracle.sql");
  EXPECT_EQ(installScriptPath("SQL Server"), "scripts/vlt_sqlserver.sql");
  EXPECT_EQ(installScriptPath("mysql"), "");
}

// A name counts only when a ';' ends it. "CUSTOMER;AMOUNT" gives 1 because AMOUNT has no
// terminator, and "" gives 0.
TEST(Parms, CountsNamesEndedBySemicolon) {
  struct Case {
    const char* parms;
    int count;
  } cases[] = {
      {"", 0},
      {"CUSTOMER;", 1},
      {"CUSTOMER;AMOUNT;", 2},
      {"CUSTOMER;AMOUNT", 1},  // text after the last ";" is no name
      {"A;B;C;D;E;", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(schema::countUserParameters(c.parms), c.count) << c.parms;
}

}  // namespace
}  // namespace vlt
