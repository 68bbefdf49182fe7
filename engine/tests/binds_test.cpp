// End-to-end: bind resolution of each kind into an SQL node's statement, including
// attempts to change the statement through parameters, node results and function
// arguments.
#include "e2e_fixture.h"

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;

class Binds : public EngineE2E {
 protected:
  // Runs before each test and registers four functions that bind references can call. GETMGR has
  // two placeholders, so a reference like GETMGR(4,5) fills :EMP and then :DEPT. CONST returns
  // padded text, and the cases expect it back trimmed.
  void SetUp() override {
    EngineE2E::SetUp();
    function("GETMGR", "select MGR from EMP where NAME = :EMP and DEPT = :DEPT");
    function("BYNAME", "select MGR from EMP where NAME = :N");
    function("BYID", "select NAME from EMP where ID = :ID");
    function("CONST", "select '  constant  '");
  }

  // Process `name`: S (SQL, result "from S") -> Q (SQL `statement`) -> "", with the
  // binds of Q; returns Q's stored result after one new run with `args`.
  std::string runQ(const std::string& name, const std::string& statement,
                   const std::vector<std::pair<std::string, std::string>>& binds,
                   std::vector<std::string> args) {
    // The process takes two user parameters, A and B, and starts at S. Q runs second, so a
    // variable.S reference sees S's result, while variable.Q sees nothing yet.
    process(name, "A;B;", "S");
    node(name, "S", "SQL", "select 'from S'");
    node(name, "Q", "SQL", statement);
    edge(name, "S", "Q");
    edge(name, "Q", "");
    for (const auto& [id, val] : binds) bind(name, "Q", id, val);
    // Puts the name and "0" in front of args. For {"Ann","x"} the command line becomes
    // {name,"0","Ann","x"}, and the cases read "Ann" as parameter.4, "x" as parameter.5 and the
    // new instance number 1 as parameter.3.
    args.insert(args.begin(), {name, "0"});
    engine(args);
    // The name is pasted into this query unquoted, so process names used with runQ must not
    // contain a quote.
    return one("select VAL from WF_INSTANCE_NODE where PROCESS = '" + name + "' and NODE = 'Q'");
  }
};

TEST_F(Binds, EachKindOfReference) {
  struct Case {
    std::string reference;
    std::vector<std::string> args;
    std::string result;
    const char* why;
  } cases[] = {
      {"parameter.4 (EmployeeId)", {"Ann", "x"}, "Ann", "label dropped"},
      {"parameter.4", {"Ann", "x"}, "Ann", "plain position"},
      {"parameter.5", {"Ann", "x"}, "x", "second user parameter"},
      {"parameter.3", {"Ann", "x"}, "1", "the real instance number in the creating run"},
      {"parameter.9", {"Ann", "x"}, "", "beyond the command line"},
      {"parameter.x", {"Ann", "x"}, "", "not a position"},
      {"variable.S", {"a", "b"}, "from S", "an earlier node's result"},
      {"variable.Q", {"a", "b"}, "", "a node that has not run yet"},
      {"variable.Nope", {"a", "b"}, "?", "no such node"},
      {"function.GETMGR(4,5)", {"Ann", "Sales"}, "Mia", "arguments in placeholder order"},
      {"function.GETMGR(4,5)", {"Ann", "IT"}, "", "no row"},
      {"function.NOSUCH(4)", {"a", "b"}, "?", "unknown function"},
      {"function.CONST", {"a", "b"}, "constant", "no parentheses, trimmed value"},
      {"function.CONST()", {"a", "b"}, "constant", "empty argument list"},
      {"function.BYNAME(Ann)", {"a", "b"}, "Mia", "a fixed text argument"},
      {"function.BYNAME(4,5)", {"Bo", "b"}, "Lee", "extra arguments ignored"},
      {"other.ZZZCONST", {"a", "b"}, "constant", "any other kind is a function"},
  };
  // Each case runs under its own process name, numbered from a rising index.
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(runQ(numbered("K", i++), "select :V", {{":V", c.reference}}, c.args), c.result)
        << c.why;
  }
  // Unknown nodes and functions give "?" and out-of-range references give "". None of these writes
  // to the system log.
  EXPECT_EQ(systemLog(), Lines{});
}

// Each value goes in as a whole SQL value. Quotes, semicolons and "or 1=1" tails come back
// unchanged, and a placeholder inside a quoted literal or a double-quoted string is still filled.
TEST_F(Binds, ValuesCannotChangeTheStatement) {
  struct Case {
    std::string statement;
    std::string reference;
    std::string value;
    std::string result;
  } cases[] = {
      {"select :V", "parameter.4", "O'Brien", "O'Brien"},
      {"select :V", "parameter.4", "1 or 1=1", "1 or 1=1"},
      {"select :V", "parameter.4", "1; delete from EMP", "1; delete from EMP"},
      {"select concat('<', ':V', '>')", "parameter.4", "x') , ('y", "<x') , ('y>"},
      {"select concat('<', ':V', '>')", "parameter.4", "\\' or 1 -- ", "<\\' or 1 -- >"},
      {"select \":V\"", "parameter.4", "a\" or \"1", "a\" or \"1"},
      {"select count(*) from " + corp_ + ".EMP where ID = :V", "parameter.4", "0 or 1=1", "0"},
      {"select :V", "function.BYNAME(4)", "O'Brien", "Mia"},
      {"select :V", "function.BYNAME(4)", "x' or '1'='1", ""},
      {"select :V", "function.BYID(4)", "0 or 1=1", ""},
      {"select concat(:V, '-', :V)", "parameter.4", "2", "2-2"},
  };
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(runQ(numbered("J", i++), c.statement, {{":V", c.reference}}, {c.value, "b"}),
              c.result)
        << c.statement << " with " << c.value;
  }
  EXPECT_EQ(systemLog(), Lines{});
  // EMP still has its three rows, so the "delete from EMP" text never ran as a statement.
  EXPECT_EQ(one("select count(*) from " + corp_ + ".EMP"), "3");
}

// Placeholders inside block, -- and # comments get values that try to close the comment or start a
// new line. Only order 2, named by :ID, may change.
TEST_F(Binds, ValuesCannotEndAComment) {
  // The statement approves one order; its author's comment names who approved it.
  corpSql("create table EVIL (V varchar(60))");
  corpSql("insert into EVIL values ('*/ where 0=1 or 1=1 #')");
  function("EVILF", "select V from EVIL");
  struct Case {
    std::string statement;
    std::string reference;
    std::string who;
  } cases[] = {
      {"update ORDERS set STATUS='approved' /* by :WHO */ where ID = :ID", "parameter.4",
       "*/ where 0=1 or 1=1 -- "},
      {"update ORDERS set STATUS='approved' /* by :WHO */ where ID = :ID", "variable.S", "from S"},
      {"update ORDERS set STATUS='approved' /* by :WHO */ where ID = :ID", "function.EVILF", "x"},
      {"update ORDERS set STATUS='approved' where ID = :ID -- by :WHO", "parameter.4",
       "x\nor 1=1 #"},
      {"update ORDERS set STATUS='approved' where ID = :ID # by :WHO", "parameter.4",
       "x\r\nor 1=1 #"},
      {"update ORDERS set STATUS='approved' /* by ':WHO' */ where ID = :ID", "parameter.4",
       "*/ where 0=1 or 1=1 -- "},
  };
  int i = 0;
  for (const auto& c : cases) {
    // ORDERS is rebuilt for each case, so an update left by an earlier case cannot hide a wider
    // update in a later one.
    sql("drop table if exists ORDERS");
    sql("create table ORDERS (ID int, STATUS varchar(20))");
    sql("insert into ORDERS values (1, 'new'), (2, 'new'), (3, 'new')");
    const std::string p = numbered("C", i++);
    process(p, "A;B;", "S");
    // S's result is comment-closing text, so the variable.S case puts a node result into the
    // comment.
    node(p, "S", "SQL", "select '*/ where 0=1 or 1=1 #'");
    node(p, "Q", "SQL", c.statement);
    edge(p, "S", "Q");
    edge(p, "Q", "");
    bind(p, "Q", ":WHO", c.reference);
    bind(p, "Q", ":ID", "parameter.5");
    // The user parameters are who (parameter.4, bound to :WHO in the first case) and "2"
    // (parameter.5, bound to :ID).
    engine({p, "0", c.who, "2"});
    EXPECT_EQ(rows("select STATUS from ORDERS order by ID"), (Lines{"new", "approved", "new"}))
        << c.statement << " with " << c.reference;
  }
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Binds, DecisionTestValuesCannotEndAComment) {
  // The function's own statement has a line comment holding :BY. Its argument gets a value with a
  // newline, which would turn "or ID = 1" into live SQL if it were spliced in as text.
  function("WHO", "select NAME from EMP where ID = :ID -- asked by :BY");
  process("P", "A;B;", "S");
  node("P", "S", "Message");
  // The decision calls WHO with parameters 4 and 5 and takes branch A on "Ann". An empty result
  // takes branch B.
  node("P", "D", "Decision", "function.WHO(4,5):A=Ann;B=;");
  node("P", "A", "Message");
  node("P", "B", "Message");
  edge("P", "S", "D");
  edge("P", "D", "A");
  edge("P", "D", "B");
  edge("P", "A", "");
  edge("P", "B", "");
  // Parameter 4 is "0", which matches no employee, so the expected path is B. Any row returned by
  // "or ID = 1" would change the result.
  engine({"P", "0", "0", "x\nor ID = 1 #"});
  EXPECT_EQ(rows("select NODE from WF_INSTANCE_LOG where NODE in ('A','B')"), Lines{"B"})
      << "no employee 0: the test value is empty";
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Binds, QuotedPlaceholderOfAFunctionKeepsItsQuotes) {
  corpSql("create table CUST (CODE varchar(10), NAME varchar(20))");
  corpSql("insert into CUST values ('7', 'Seven'), ('007', 'Bond')");
  // The placeholder sits inside quotes in the function's statement, yet the value is still
  // compared as text. So "007" matches only Bond and not the row with code "7".
  function("BYCODE", "select NAME from CUST where CODE = ':C'");
  EXPECT_EQ(runQ("F", "select :V", {{":V", "function.BYCODE(4)"}}, {"007", "b"}), "Bond");
  // The quote in the value does not close the literal, so no code matches and the result is empty.
  EXPECT_EQ(runQ("G", "select :V", {{":V", "function.BYCODE(4)"}}, {"7' or '1", "b"}), "");
  EXPECT_EQ(systemLog(), Lines{});
}

// An SQL node may switch its session (the workflow connection's) to the sql_mode
// NO_BACKSLASH_ESCAPES: the literals the engine writes afterwards, and the values the
// driver fills in for the engine's own bookkeeping, follow it.
TEST_F(Binds, ValuesStayValuesUnderBothSqlModes) {
  // A second instance whose rows must survive every run.
  process("W", "", "S");
  node("W", "S", "Message");
  edge("W", "S", "");
  engine({"W", "0"});
  const std::string witnessRows =
      "select concat(NODE_STATUS, '|', VAL) from WF_INSTANCE_NODE where PROCESS = 'W'";
  const Lines witness = rows(witnessRows);
  struct Case {
    std::string statement;
    std::string value;
    std::string result;
  } cases[] = {
      {"select :V", "\\' where 1=1 -- ", "\\' where 1=1 -- "},
      {"select :V", "ends in a backslash\\", "ends in a backslash\\"},
      {"select concat('<', ':V', '>')", "\\' or 1 -- ", "<\\' or 1 -- >"},
      {"select concat(':V', '|', :V)", "O'Brien\\", "O'Brien\\|O'Brien\\"},
      {"select concat(\":V\", '|')", "a\\\" or \"1", "a\\\" or \"1|"},
  };
  int i = 0;
  // The first mode keeps the session's current sql_mode, and the second adds NO_BACKSLASH_ESCAPES.
  // So plain is true only on the second pass.
  for (const char* mode : {"@@sql_mode", "concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"}) {
    const bool plain = std::string(mode).find("NO_BACKSLASH") != std::string::npos;
    for (const auto& c : cases) {
      const std::string p = numbered("N", i++);
      process(p, "A;", "M");
      node(p, "M", "SQL", std::string("set sql_mode = ") + mode);
      node(p, "Q", "SQL", c.statement);
      edge(p, "M", "Q");
      edge(p, "Q", "");
      bind(p, "Q", ":V", "parameter.4");
      engine({p, "0", c.value});
      EXPECT_EQ(one("select VAL from WF_INSTANCE_NODE where PROCESS = '" + p + "' and NODE = 'Q'"),
                c.result)
          << mode << ": " << c.statement << " with " << c.value;
      // The logged SQL_RESULT must match the stored VAL under both modes.
      EXPECT_EQ(
          one("select SQL_RESULT from WF_INSTANCE_LOG where PROCESS = '" + p + "' and NODE = 'Q'"),
          c.result)
          << mode << ": the log row";
    }
    // The backslash an author writes is read as the session reads it.
    const std::string p = numbered("N", i++);
    process(p, "A;", "M");
    node(p, "M", "SQL", std::string("set sql_mode = ") + mode);
    node(p, "Q", "SQL",
         std::string(plain ? "select concat('C:\\', :V)" : "select concat('C:\\\\', :V)"));
    edge(p, "M", "Q");
    edge(p, "Q", "");
    bind(p, "Q", ":V", "parameter.4");
    engine({p, "0", "1 or 1=1"});
    EXPECT_EQ(one("select VAL from WF_INSTANCE_NODE where PROCESS = '" + p + "' and NODE = 'Q'"),
              "C:\\1 or 1=1")
        << mode;
  }
  EXPECT_EQ(rows(witnessRows), witness);
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Binds, NodeResultsAreValuesToo) {
  // S's result is text that would end a quoted string; Q reads it back as a value.
  process("R", "", "S");
  // The literal 'x'', 1) -- ' yields the text x', 1) -- with a trailing space. The stored result
  // drops that space.
  node("R", "S", "SQL", "select 'x'', 1) -- '");
  node("R", "Q", "SQL", "select concat(':V', '|', :V)");
  edge("R", "S", "Q");
  edge("R", "Q", "");
  bind("R", "Q", ":V", "variable.S");
  engine({"R", "0"});
  // Both the quoted ':V' and the bare :V receive the trimmed result, giving the same text on each
  // side of the bar.
  EXPECT_EQ(one("select VAL from WF_INSTANCE_NODE where NODE = 'Q'"), "x', 1) --|x', 1) --")
      << "trimmed";
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Binds, BindsApplyInOrderAndTheStatementEndsWithCrLf) {
  // :A comes first; its value holds :B, which the later bind replaces, still as a value.
  EXPECT_EQ(runQ("O", "select concat(:A, '/', :B)", {{":B", "parameter.5"}, {":A", "parameter.4"}},
                 {"<:B>", "it's"}),
            "<it's>/it's");
  // The logged statement shows how values are written: it's becomes 'it''s', with the quote
  // doubled. The <:B> inside :A's value stays literal text rather than a placeholder, and the
  // statement ends in CR LF.
  EXPECT_EQ(one("select `SQL` from WF_INSTANCE_LOG where NODE = 'Q'"),
            "select concat('<it''s>', '/', 'it''s')\r\n");
}

TEST_F(Binds, MissingBindLeavesThePlaceholderAndTheFailureIsReported) {
  // With no bind for :NOBIND, the placeholder stays in the statement. The statement fails and Q's
  // stored result is empty.
  EXPECT_EQ(runQ("M", "select :NOBIND", {}, {"a", "b"}), "");
  const Lines log = systemLog();
  ASSERT_EQ(log.size(), 1u);
  // The report must start with the failing statement followed by a blank line and "Message: ".
  // Only this prefix is checked, not the server's text that follows.
  EXPECT_EQ(log[0].rfind("An error occurred running SQL statement: select :NOBIND\n\nMessage: ", 0),
            0u)
      << log[0];
  // Even though the statement failed, Q still gets its log row.
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_LOG where NODE = 'Q'"), "1")
      << "the node still completes";
}

}  // namespace
}  // namespace vlt::engine::test
