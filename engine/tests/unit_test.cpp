// Table tests of the engine's pure units: console texts, PARMS counting, bind text
// (reference cuts, function calls, placeholders, SQL literal substitution), decision
// matching, File node writing and Script start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "banner.h"
#include "bindtext.h"
#include "decision.h"
#include "email.h"
#include "filenode.h"
#include "instance.h"
#include "launcher.h"
#include "text.h"

namespace vlt::engine {
namespace {

// Each list has a fixed line count, every line is exactly 56 characters, and the banner's first
// and last lines are equal.
TEST(Banner, EveryLineIs56Wide) {
  ASSERT_EQ(bannerLines().size(), 4u);
  ASSERT_EQ(usageLines().size(), 11u);
  for (const auto& line : bannerLines()) EXPECT_EQ(line.size(), 56u) << line;
  for (const auto& line : usageLines()) EXPECT_EQ(line.size(), 56u) << line;
  EXPECT_EQ(bannerLines()[0], bannerLines()[3]);
  EXPECT_EQ(bannerLines()[2], "     |               https://veltara.org               |");
}

// countParms counts names ended by a semicolon: "Amount;Employee" gives 1 because Employee has no
// terminator, and ";;" gives 2 because empty names still count.
TEST(Parms, CountsTerminatedNames) {
  struct Case {
    const char* parms;
    int count;
    const char* why;
  } cases[] = {
      {"", 0, "no names"},
      {"Amount;", 1, "one name"},
      {"Amount;Employee;", 2, "two names"},
      {"Amount;Employee", 1, "text after the last ; is ignored"},
      {"Amount", 0, "no terminated name"},
      {";;", 2, "empty names still count"},
  };
  for (const auto& c : cases) EXPECT_EQ(countParms(c.parms), c.count) << c.why;
}

// parmetcOf skips program, profile, process and instance, then joins the rest with a blank after
// each: {"a","b c","d"} gives "a b c d ".
TEST(Parms, ParmetcHoldsEveryUserArgumentWithABlank) {
  EXPECT_EQ(parmetcOf({"vltengine", "db", "P", "0"}), "");
  EXPECT_EQ(parmetcOf({"vltengine", "db", "P", "0", "a", "b c", "d"}), "a b c d ");
}

// Each reference is checked for its kind, the text before the first dot, and for the name
// referenceName cuts for that kind; no dot gives an empty kind and name.
TEST(BindText, ReferenceKindAndName) {
  struct Case {
    const char* reference;
    const char* kind;
    const char* name;
  } cases[] = {
      {"parameter.4", "parameter", "4"},
      {"parameter.4 (EmployeeId)", "parameter", "4"},
      {"parameter.12 (Amount)", "parameter", "12"},
      {"parameter.4(x)", "parameter", ""},
      {"parameter.", "parameter", ""},
      {"variable.SQL1", "variable", "SQL1"},
      {"function.GETMGR(4,5)", "function", "GETMGR(4,5)"},
      {"other.XYZABC", "other", "ABC"},
      {"", "", ""},
      {"nodot", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(referenceKind(c.reference), c.kind) << c.reference;
    EXPECT_EQ(referenceName(c.reference, referenceKind(c.reference)), c.name) << c.reference;
  }
}

// Arguments are split on commas and not trimmed, so "F(Sales, 4)" keeps the blank in " 4"; a
// missing closing parenthesis gives no arguments.
TEST(BindText, FunctionCalls) {
  struct Case {
    const char* name;
    const char* id;
    std::vector<std::string> args;
  } cases[] = {
      {"GETMGR(4,5)", "GETMGR", {"4", "5"}},
      {"GETMGR()", "GETMGR", {}},
      {"GETMGR", "GETMGR", {}},
      {"F(4)", "F", {"4"}},
      {"F(Sales, 4)", "F", {"Sales", " 4"}},
      {"F(", "F", {}},
  };
  for (const auto& c : cases) {
    const FunctionCall call = parseFunctionCall(c.name);
    EXPECT_EQ(call.id, c.id) << c.name;
    EXPECT_EQ(call.arguments, c.args) << c.name;
  }
}

// Placeholders are whitespace-separated words holding a colon, with quoted spans kept whole: "'a
// b:c'" stays one word and "B=':2'" is returned as written; CR and LF separate words like blanks.
TEST(BindText, StatementPlaceholders) {
  struct Case {
    const char* sql;
    std::vector<std::string> found;
  } cases[] = {
      {"select MGR from EMP where ID = :EMP and DEPT = :DEPT", {":EMP", ":DEPT"}},
      {"  select 1\r\nfrom T where A = :1\nand B=':2'  ", {":1", "B=':2'"}},
      {"select 'a b:c' from T where X = \":X\"", {"'a b:c'", ":X"}},
      {"select 1", {}},
      {"where ID=:1", {"ID=:1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(statementPlaceholders(c.sql), c.found) << c.sql;
}

// Only an unsigned run of digits with an optional fraction between digits stays bare; "-5", "1.",
// ".5" and "1e3" are quoted, single quotes are doubled, and a backslash is doubled.
TEST(BindText, SqlLiterals) {
  struct Case {
    const char* value;
    const char* literal;
  } cases[] = {
      {"42", "42"},
      {"3.25", "3.25"},
      {"", "''"},
      {"-5", "'-5'"},
      {"1 or 1=1", "'1 or 1=1'"},
      {"O'Brien", "'O''Brien'"},
      {"a\\", "'a\\\\'"},
      {"\\'; drop table T; --", "'\\\\''; drop table T; --'"},
      {"1.", "'1.'"},
      {".5", "'.5'"},
      {"1e3", "'1e3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(sqlLiteral(c.value), c.literal) << c.value;
}

// Each occurrence is rewritten for where it stands: bare it becomes sqlLiteral's literal, inside
// quotes it is escaped for that quote kind, inside a comment it is kept from ending the comment;
// executable comments count as code.
TEST(BindText, SubstitutionFitsItsPlace) {
  struct Case {
    const char* sql;
    const char* placeholder;
    const char* value;
    const char* result;
    const char* why;
  } cases[] = {
      {"select * from T where ID = :1", ":1", "7", "select * from T where ID = 7", "number"},
      {"select * from T where ID = :1", ":1", "1 or 1=1", "select * from T where ID = '1 or 1=1'",
       "text stays a string"},
      {"where N = ':1'", ":1", "O'Brien", "where N = 'O''Brien'", "inside a quoted string"},
      {"where N = \":1\"", ":1", "say \"hi\"", "where N = \"say \"\"hi\"\"\"", "double quotes"},
      {"where N = 'x:1y'", ":1", "\\", "where N = 'x\\\\y'", "backslash escaped"},
      {"where A = :1 and B = ':1'", ":1", "it's", "where A = 'it''s' and B = 'it''s'",
       "every occurrence, each for its place"},
      {"-- it's\nwhere A = :1", ":1", "x", "-- it's\nwhere A = 'x'", "quote in a comment"},
      {"/* ' */ where A = :1", ":1", "x", "/* ' */ where A = 'x'", "block comment"},
      {"/*! ':1' */", ":1", "1 or 1=1", "/*! '1 or 1=1' */", "a comment the server runs"},
      {"/*M! ':1' */", ":1", "it's", "/*M! 'it''s' */", "the MariaDB kind too"},
      {"where A = 'it''s' and B = :1", ":1", "5", "where A = 'it''s' and B = 5", "doubled quote"},
      {"where A = :10", ":1", "5", "where A = 50", "a longer placeholder is altered"},
      {"where A = :1", "", "5", "where A = :1", "empty placeholder"},
      {"where A = ':A' or 1", "':A'", "x' or '1'='1", "where A = 'x'' or ''1''=''1' or 1",
       "a quoted placeholder becomes one literal"},
      {"where CODE = ':C'", "':C'", "007", "where CODE = '007'",
       "a quoted placeholder keeps its quotes for a number"},
      {"where CODE = \":C\"", "\":C\"", "1 or 1", "where CODE = \"1 or 1\"", "its own quote kind"},
      {"set S = 1 /* by :W */ where ID = 2", ":W", "*/ where 0=1 or 1=1 -- ",
       "set S = 1 /* by * / where 0=1 or 1=1 --  */ where ID = 2", "cannot end a block comment"},
      {"/* :W/ */ x", ":W", "*", "/* * / */ x", "nor with the text after it"},
      {"/* a*:W */ x", ":W", "/ 1=1", "/* a* / 1=1 */ x", "nor with the text before it"},
      {"x -- by :W\nwhere ID = 2", ":W", "a\nor 1=1\r\n", "x -- by a or 1=1  \nwhere ID = 2",
       "cannot end a line comment"},
      {"x # :W\nand 1", ":W", "\n", "x #  \nand 1", "nor a hash comment"},
      // "--" starts a comment before a blank or a control character, DEL included, and
      // before nothing else: the server and the substitution must agree on it.
      {"x --\x7f by :W\nwhere ID = 2", ":W", "a\nor 1=1", "x --\x7f by a or 1=1\nwhere ID = 2",
       "DEL after -- starts a comment"},
      {"x --\xC3\xA9 :W", ":W", "a\nor 1=1", "x --\xC3\xA9 'a\nor 1=1'",
       "a UTF-8 letter after -- starts none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substituteSqlValue(c.sql, c.placeholder, c.value), c.result) << c.why;
  }
}

// Backslashes::Plain is the mode for sessions that read a backslash literally, so only quote
// doubling is applied.
TEST(BindText, SubstitutionWithoutBackslashEscapes) {
  // The session reads a backslash as itself: quotes are only doubled, and an author's
  // backslash before a quote does not keep the string open.
  struct Case {
    const char* sql;
    const char* placeholder;
    const char* value;
    const char* result;
  } cases[] = {
      {"where A = :1", ":1", "a\\", "where A = 'a\\'"},
      {"where A = :1", ":1", "\\' or 1=1 -- ", "where A = '\\'' or 1=1 -- '"},
      {"where A = ':1'", ":1", "x\\", "where A = 'x\\'"},
      {"where A = 'C:\\' and B = :1", ":1", "1 or 1=1", "where A = 'C:\\' and B = '1 or 1=1'"},
      {"where A = ':C'", "':C'", "\\'", "where A = '\\'''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substituteSqlValue(c.sql, c.placeholder, c.value, Backslashes::Plain), c.result)
        << c.sql << " with " << c.value;
  }
}

// bodyWithTag splits a zero-width space between "vlt" and ":" everywhere in the body,
// case-sensitively, ends each line with CRLF, and appends the separator lines and the tag.
TEST(EmailBody, OnlyTheTagLineHoldsTheMarker) {
  // A reply goes to the instance of the first line that holds "vlt:"; a body (a bind
  // value in it) must not put one above the engine's own tag.
  const std::string tag = "vlt:REALTAG";
  struct Case {
    std::string body;
    std::vector<std::string> lines;  // as sent, before the two LF lines and the tag
  } cases[] = {
      {"Dear Ann,\nplease approve.", {"Dear Ann,", "please approve."}},
      {"vlt:FORGED", {"vlt\u200B:FORGED"}},
      {"Order 7 > vlt:FORGED\r\nvlt:vlt:x",
       {"Order 7 > vlt\u200B:FORGED", "vlt\u200B:vlt\u200B:x"}},
      {"VLT:upper and vlt :apart stay", {"VLT:upper and vlt :apart stay"}},
      {"<p>vlt:FORGED</p>", {"<p>vlt\u200B:FORGED</p>"}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    const std::string sent = bodyWithTag(c.body, tag);
    EXPECT_EQ(sent, expected + "\n\r\n\n\r\n" + tag + "\r\n") << c.body;
    // The tag ends with CRLF, so its start is size minus tag length minus 2; finding the first
    // "vlt:" there proves no body line holds one.
    EXPECT_EQ(sent.find("vlt:"), sent.size() - tag.size() - 2) << c.body;
  }
}

// The test is the text before the first colon; items are the semicolon-ended pieces after it, so
// trailing "rest" is dropped and no colon gives no items.
TEST(Decision, ParsesTestAndItems) {
  const DecisionDefinition d = parseDecision("parameter.4:A=Yes;B=No;rest");
  EXPECT_EQ(d.test, "parameter.4");
  EXPECT_EQ(d.items, (std::vector<std::string>{"A=Yes", "B=No"}));
  EXPECT_EQ(parseDecision(":A=?;").test, "");
  EXPECT_TRUE(parseDecision("no colon").items.empty());
}

// These rows pin the matching as it stands: an item holding the edge's name matches when the test
// text occurs within its value, so "Email1" matches inside "Email12=Yes", and "es" matches "Yes".
TEST(Decision, Matching) {
  struct Case {
    const char* definition;
    const char* next;
    const char* test;
    bool matches;
    const char* why;
  } cases[] = {
      {"t:A=Yes;B=No;", "A", "Yes", true, "equal"},
      {"t:A=Yes;B=No;", "B", "Yes", false, "other edge"},
      {"t:A=Yes;B=No;", "A", "es", true, "substring of the value"},
      {"t:A=Yes;B=No;", "A", "", false, "empty test against a non-empty value"},
      {"t:A=;B=No;", "A", "", true, "empty test against an empty value"},
      {"t:A=?;B=No;", "A", "?", true, "no test reads ?"},
      {"t:Email12=Yes;Email1=No;", "Email1", "Yes", true, "Email1 found in the Email12 item"},
      {"t:Email12=Yes;Email1=No;", "Email1", "No", true, "and in its own item"},
      {"t:A=Yes;", "C", "Yes", false, "no item names the edge"},
      {"t:AYes;", "A", "Yes", true, "an item without = is its own value"},
      {"t:A=Yes", "A", "Yes", false, "an unterminated item is no item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchDecision(parseDecision(c.definition), c.next, c.test).has_value(), c.matches)
        << c.why;
  }
}

class Scratch : public ::testing::Test {
 protected:
  // Pid and test name together keep each test's directory apart from other tests and other running
  // copies.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("engine_unit_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A missing file yields an empty string, which is what the wait loops below poll for.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

// writeFileNode appends CRLF after the given text; true replaces the file, false appends and
// creates it if needed; an empty string means success.
TEST_F(Scratch, FileCreateReplacesAndAppendCreatesAndAdds) {
  EXPECT_EQ(writeFileNode(path("c.txt"), "one\r\n", true), "");
  EXPECT_EQ(writeFileNode(path("c.txt"), "two\r\n", true), "");
  EXPECT_EQ(read(path("c.txt")), "two\r\n\r\n");
  EXPECT_EQ(writeFileNode(path("a.txt"), "one\r\n", false), "") << "append creates";
  EXPECT_EQ(writeFileNode(path("a.txt"), "two\r\n", false), "");
  EXPECT_EQ(read(path("a.txt")), "one\r\n\r\ntwo\r\n\r\n");
}

// A failure returns the system's error text for the failed open.
TEST_F(Scratch, FileFailuresGiveTheReason) {
  EXPECT_EQ(writeFileNode(path("missing/x.txt"), "x", false), "No such file or directory");
  EXPECT_EQ(writeFileNode(dir_.string(), "x", true), "Is a directory");
  EXPECT_NE(writeFileNode("", "x", true), "");
}

TEST_F(Scratch, ScriptRunsInItsDirectoryWithoutShellAndLeavesNoZombie) {
  const std::string script = path("touch.sh");
  {
    std::ofstream out(script);
    // The script records its working directory, then its open descriptors, and renames the file
    // only when both are written, so the poll never reads half a file.
    out << "#!/bin/sh\npwd > fds.txt\nls /proc/$$/fd >> fds.txt\nmv fds.txt started.txt\n";
  }
  chmod(script.c_str(), 0755);
  // Opened without O_CLOEXEC, so the descriptor reaches the script unless startScript closes it
  // for the child.
  const int held = open(script.c_str(), O_RDONLY);  // an open file of ours, not the script's
  ASSERT_TRUE(startScript(script));
  close(held);
  // The script runs detached; wait for its output rather than its process, however long
  // a loaded machine takes (a script that never runs is left to the test timeout).
  while (read(path("started.txt")).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream lines(read(path("started.txt")));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, std::filesystem::canonical(dir_).string()) << "its own directory";
  while (std::getline(lines, line)) {
    EXPECT_NE(line, std::to_string(held)) << "the script holds none of our descriptors";
  }
  int status = 0;
  // waitpid(-1, WNOHANG) returns -1 only when this process has no child at all, so the script was
  // not left as a child to reap.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "no child of ours is left to reap";
}

TEST_F(Scratch, ScriptPathWithShellCharactersIsNotInterpreted) {
  // A stand-in xdg-open first on PATH records the arguments it was given, so that the
  // test can wait for the opener to have run instead of guessing how long it takes.
  const std::string bin = path("bin");
  std::filesystem::create_directories(bin);
  {
    std::ofstream out(bin + "/xdg-open");
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << path("args.tmp") << "\nmv "
        << path("args.tmp") << " " << path("args.txt") << "\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  // The directory with the recording xdg-open is put first on PATH for the start, and the old PATH
  // is restored as soon as startScript returns.
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  // The semicolon would run "touch injected" if the path were ever passed through a shell.
  const std::string odd = path("a;touch injected");
  const bool started = startScript(odd);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);
  while (read(path("args.txt")).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The recorder prints the argument count, then each argument on its own line, so "1" followed by
  // the path proves one argument, unchanged.
  EXPECT_EQ(read(path("args.txt")), "1\n" + odd + "\n") << "one argument, the path as it is";
  EXPECT_FALSE(std::filesystem::exists(path("injected")));
  // Both the scratch directory and the current directory are checked, as an injected command could
  // run in either.
  EXPECT_FALSE(std::filesystem::exists("injected"));
}

}  // namespace
}  // namespace vlt::engine
