/*
 * Checks parseSqlParams against a table of SQL strings. Each case gives the input, the driver text
 * expected with every :name or :number marker turned into ?, the marker names in order of use, and
 * whether the input held a ? of its own. A second test covers the list of distinct names and the
 * case-insensitive lookup by findParamName.
 */
#include "sqlparams.h"

#include <gtest/gtest.h>

namespace dbx {
namespace {

// why labels the case in failure output; markers lists every occurrence in order, repeats
// included; question is the expected hasQuestionMark.
struct ParseCase {
  const char* why;
  const char* sql;
  const char* driverSql;
  std::vector<std::string> markers;
  bool question;
};

// The table shows the scanner's rules. Markers inside quotes, backticks or comments stay text, and
// an unterminated quote or block comment swallows the rest. "--" starts a comment only when a
// blank follows, so 5--:1 still has a marker. "::", ":=" and a lone trailing colon are not
// markers. question is true for a ? anywhere in the input, even in a string or comment.
const ParseCase kCases[] = {
    {"no parameters", "select 1", "select 1", {}, false},
    {"numbered",
     "select * from T where A = :1 and B = :2",
     "select * from T where A = ? and B = ?",
     {"1", "2"},
     false},
    {"named, with digits and _",
     "values (:CUSTOMER, :x_1)",
     "values (?, ?)",
     {"CUSTOMER", "x_1"},
     false},
    {"out of order numbers", "values (:2,:1)", "values (?,?)", {"2", "1"}, false},
    {"repeated name", "where A = :1 or B = :1", "where A = ? or B = ?", {"1", "1"}, false},
    {"at the very end", "x=:1", "x=?", {"1"}, false},
    {"colon in single quotes is text", "select '12:30', :1", "select '12:30', ?", {"1"}, false},
    {"colon in double quotes", "select \"a:b\" from T", "select \"a:b\" from T", {}, false},
    {"colon in backticks", "select `a:b` from T", "select `a:b` from T", {}, false},
    {"escaped quote stays inside", "select 'it\\'s :1', :2", "select 'it\\'s :1', ?", {"2"}, false},
    {"doubled quote stays inside", "select 'it''s :1', :2", "select 'it''s :1', ?", {"2"}, false},
    {"unterminated quote swallows rest", "select ':1", "select ':1", {}, false},
    {"dash comment", "select 1 -- :1\n, :2", "select 1 -- :1\n, ?", {"2"}, false},
    {"dash without blank is minus", "select 5--:1", "select 5--?", {"1"}, false},
    {"hash comment", "select 1 # :1\n+:2", "select 1 # :1\n+?", {"2"}, false},
    {"block comment", "select /* :1 */ :2", "select /* :1 */ ?", {"2"}, false},
    {"unterminated block comment", "select /* :1", "select /* :1", {}, false},
    {"double colon is not a parameter", "select a::b, :1", "select a::b, ?", {"1"}, false},
    {"colon-equals is not one", "set @a := :1", "set @a := ?", {"1"}, false},
    {"lone colon at end", "select :", "select :", {}, false},
    {"division and slash", "select 4/2, :1", "select 4/2, ?", {"1"}, false},
    {"question mark in string", "select '?', :1", "select '?', ?", {"1"}, true},
    {"question mark in comment", "select 1 /* ? */", "select 1 /* ? */", {}, true},
    {"bare question mark", "select ?", "select ?", {}, true},
};

TEST(SqlParams, ParsesTable) {
  for (const ParseCase& c : kCases) {
    // EXPECT rather than ASSERT lets the loop go on after a failure, and the trace names the
    // failing case.
    SCOPED_TRACE(c.why);
    ParsedSql p = parseSqlParams(c.sql);
    EXPECT_EQ(p.driverSql, c.driverSql);
    EXPECT_EQ(p.markers, c.markers);
    EXPECT_EQ(p.hasQuestionMark, c.question);
  }
}

// :Cust and :CUST are one name, so names keeps the first spelling "Cust" at 0 and "2" at 1. The
// lookup ignores case ("cust" gives 0), and an absent name gives -1.
TEST(SqlParams, DistinctNamesIgnoreCaseAndKeepFirstUse) {
  ParsedSql p = parseSqlParams("where a = :Cust and b = :2 and c = :CUST");
  EXPECT_EQ(p.names, (std::vector<std::string>{"Cust", "2"}));
  EXPECT_EQ(findParamName(p.names, "cust"), 0);
  EXPECT_EQ(findParamName(p.names, "2"), 1);
  EXPECT_EQ(findParamName(p.names, "3"), -1);
}

}  // namespace
}  // namespace dbx
