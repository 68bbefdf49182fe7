/*
 * Unit tests of kxsql's pieces that need no server: splitting input into statements, escaping
 * output fields, parsing command-line options, picking the driver entry function for each variant,
 * and building the custom info string. The functions are called directly. parseOptions returns a
 * false result and fills its error string when it refuses its arguments.
 */
#include "kxsql.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kxsql {
namespace {

TEST(KxsqlSplit, StatementsFromInput) {
  // The cases show the rule: a semicolon ends a statement only at the end of a line, where blanks
  // and \r may follow it. Text after the last such semicolon runs as one statement. Input without
  // such semicolons runs line by line, and blank or empty statements are dropped.
  struct {
    const char* why;
    const char* input;
    std::vector<std::string> want;
  } cases[] = {
      {"one per line", "select 1\n\nselect 2\n", {"select 1", "select 2"}},
      {"last line without newline", "select 1\nselect 2", {"select 1", "select 2"}},
      {"semicolon ends a multi-line statement",
       "select 1,\n 2;\nselect 3;\n",
       {"select 1,\n 2", "select 3"}},
      {"blanks after the semicolon", "select 1;  \r\nselect 2 ;\n", {"select 1", "select 2"}},
      {"rest without semicolon runs too", "select 1;\nselect\n2\n", {"select 1", "select\n2"}},
      {"semicolon inside a line is text", "select ';' a\n", {"select ';' a"}},
      {"empty statements skipped", ";\n  ;\nselect 1;\n", {"select 1"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's why text.
    SCOPED_TRACE(c.why);
    std::istringstream in(c.input);
    EXPECT_EQ(splitStatements(in), c.want);
  }
  // Removes the semicolon together with the blanks on either side of it.
  EXPECT_EQ(stripTerminator("select 1 ; "), "select 1");
}

TEST(KxsqlEscape, TabNewlineBackslash) {
  std::string out;
  // Only tab, newline and backslash are escaped, so the \r passes through unchanged.
  appendEscaped(out, "a\tb\nc\\d\re");
  EXPECT_EQ(out, "a\\tb\\nc\\\\d\re");
}

TEST(KxsqlOptions, ParsesAndRefuses) {
  std::string error;
  // "--" ends option parsing, so "-x" becomes a statement just like the bare "select 1" before it.
  auto o =
      parseOptions({"-h", "db:3307", "-D", "shop", "-u", "me", "-p", "pw", "--variant", "client",
                    "--custom-info", "Compressed=False", "--fetch-only", "select 1", "--", "-x"},
                   error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->host, "db:3307");
  EXPECT_EQ(o->database, "shop");
  EXPECT_EQ(o->user, "me");
  EXPECT_EQ(o->password, "pw");
  // Records that -p was used at all, separately from the password's value.
  EXPECT_TRUE(o->passwordGiven);
  EXPECT_EQ(o->variant, "client");
  EXPECT_EQ(o->customInfo, "Compressed=False");
  EXPECT_TRUE(o->fetchOnly);
  EXPECT_EQ(o->statements, (std::vector<std::string>{"select 1", "-x"}));

  struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-u"}, "option -u needs a value"},
      {{"--variant", "odbc"}, "unknown variant \"odbc\""},
      {{"--datadir", "/d"}, "--datadir needs --variant embedded"},
      {{"--variant", "client", "--datadir", "/d"}, "--datadir needs --variant embedded"},
      {{"--columns"}, "option --columns needs a value"},
      {{"--indices"}, "option --indices needs a value"},
  };
  // Each refusal must give a false result and an error containing the expected text. --datadir is
  // refused even with an explicit --variant client.
  for (const auto& b : bad) {
    EXPECT_FALSE(parseOptions(b.args, error));
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
  }
  // Each variant maps to its own driver entry symbol.
  EXPECT_EQ(entryFunctionFor("direct"), "getSQLDriverKestrix");
  EXPECT_EQ(entryFunctionFor("embedded"), "getSQLDriverKestrixE");
  EXPECT_EQ(entryFunctionFor("client"), "getSQLDriverKestrixL");
}

TEST(KxsqlOptions, ListingsKeepTheirOrder) {
  std::string error;
  // Listing options keep their command-line order, and none of them counts as a statement.
  auto o = parseOptions({"--columns", "T1", "--tables", "--indices", "T2"}, error);
  ASSERT_TRUE(o) << error;
  ASSERT_EQ(o->listings.size(), 3u);
  EXPECT_EQ(o->listings[0].kind, Listing::Columns);
  EXPECT_EQ(o->listings[0].table, "T1");
  EXPECT_EQ(o->listings[1].kind, Listing::Tables);
  EXPECT_EQ(o->listings[2].kind, Listing::Indices);
  EXPECT_EQ(o->listings[2].table, "T2");
  EXPECT_TRUE(o->statements.empty());
}

// The embedded variant's data directory becomes the first server option.
TEST(KxsqlOptions, DataDirectoryLeadsTheCustomInfo) {
  std::string error;
  // customInfoFor puts "--datadir=<dir>" first and joins it by newline to any --custom-info text,
  // whatever order --datadir and --variant were given in. Without --datadir, the custom info is
  // left unchanged.
  struct {
    std::vector<std::string> args;
    const char* customInfo;
  } cases[] = {
      {{"--variant", "embedded", "--datadir", "/d"}, "--datadir=/d"},
      {{"--datadir", "/d", "--variant", "embedded", "--custom-info", "--a\n--b"},
       "--datadir=/d\n--a\n--b"},
      {{"--variant", "embedded", "--custom-info", "--a"}, "--a"},
      {{"--custom-info", "UseSSL=True"}, "UseSSL=True"},
  };
  for (const auto& c : cases) {
    auto o = parseOptions(c.args, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(customInfoFor(*o), c.customInfo);
  }
}

}  // namespace
}  // namespace kxsql
