// End-to-end: what the executor does per node type, and its bookkeeping (edges,
// node result, instance log, end nodes, child instances and their parents).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "e2e_fixture.h"

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;

// Adds a builder for one-node processes and a reader for a node's stored result, which the tests
// compare with what each node type should leave behind.
class Nodes : public EngineE2E {
 protected:
  // Process `name`: one node N of `type` with `val`, N -> "".
  void single(const std::string& name, const std::string& type, const std::string& val,
              const std::string& end = "N", const std::string& mode = "A") {
    // The single edge N -> "" makes N the last node, so a completed N shows as the one edge row
    // "N>=CMP".
    process(name, "A;", "N");
    // Only an end flag of "Y" completes the instance (see EndNodeCompletesOnlyWithCapitalY). The
    // tests give `mode` as C or A for File nodes and as A or S for SubProcess nodes.
    node(name, "N", type, val, end, "A", mode);
    edge(name, "N", "");
  }
  // Reads VAL, the result the engine stored for that node of that instance.
  std::string nodeVal(const std::string& process, int instance, const std::string& node) {
    return one("select VAL from WF_INSTANCE_NODE where PROCESS = '" + process +
               "' and INSTANCE = " + std::to_string(instance) + " and NODE = '" + node + "'");
  }
};

// S has two outgoing edges, so the walk reaches it twice, yet its insert must run only once.
TEST_F(Nodes, NodeWithTwoEdgesActsOnceAndLogsTwice) {
  sql("create table T (V int)");
  process("P", "", "S");
  node("P", "S", "SQL", "insert into T values (1)");
  node("P", "A", "Message");
  node("P", "B", "Message");
  edge("P", "S", "A");
  edge("P", "S", "B");
  edge("P", "A", "");
  edge("P", "B", "");
  engine({"P", "0"});
  // One row shows that the pass along the second edge did not insert again.
  EXPECT_EQ(one("select count(*) from T"), "1");
  // The first pass acts and logs its statement; the second, along the other edge,
  // skips the action and logs the definition as the result.
  EXPECT_EQ(log("P", 1), (Lines{"S|insert into T values (1)\r\n|", "A||",
                                "S||insert into T values (1)", "B||"}));
  // VAL keeps the definition without the CRLF that the first log row carries.
  EXPECT_EQ(nodeVal("P", 1, "S"), "insert into T values (1)");
  EXPECT_EQ(edges("P", 1), (Lines{"A>=CMP", "B>=CMP", "S>A=CMP", "S>B=CMP"}));
  // No node has the end flag "Y", so the instance stays pending after the walk.
  EXPECT_EQ(status("P", 1), "PND");
}

// Only text beginning with lowercase "select" is opened as a query; "SELECT 42" is executed
// instead and leaves an empty result. The result is the first column of the first row: "a" of the
// ordered pair, and empty for NULL, for no rows and for an update.
TEST_F(Nodes, SqlSelectOpensAndAnythingElseExecutes) {
  sql("create table T2 (V varchar(10))");
  sql("insert into T2 values ('b'),('a')");
  struct Case {
    std::string statement;
    std::string result;
  } cases[] = {
      {"select 42", "42"},
      {"SELECT 42", ""},
      {"select V from T2 order by V", "a"},
      {"select null", ""},
      {"select V from T2 where 1 = 0", ""},
      {"update T2 set V = 'c' where V = 'b'", ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = numbered("Q", i++);
    single(name, "SQL", c.statement);
    engine({name, "0", "x"});
    EXPECT_EQ(nodeVal(name, 1, "N"), c.result) << c.statement;
    // A log row holds the node, the statement with CRLF appended, and the result.
    EXPECT_EQ(log(name, 1), Lines{"N|" + c.statement + "\r\n|" + c.result}) << c.statement;
  }
  // The update ran once: 'b' became 'c', and 'a' was untouched.
  EXPECT_EQ(rows("select V from T2 order by V"), (Lines{"a", "c"}));
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Nodes, FailingSqlIsReportedAndTheNodeCompletes) {
  single("P", "SQL", "select * from NO_SUCH_TABLE");
  engine({"P", "0", "x"});
  const Lines sys = systemLog();
  // The failure is reported once, with the fixed opening and the statement text, and the walk
  // still completes the node's edge.
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].rfind("An error occurred running SQL statement: select * from NO_SUCH_TABLE"
                         "\n\nMessage: ",
                         0),
            0u)
      << sys[0];
  EXPECT_EQ(edges("P", 1), Lines{"N>=CMP"});
  EXPECT_EQ(log("P", 1), Lines{"N|select * from NO_SUCH_TABLE\r\n|"});
}

TEST_F(Nodes, FileCreateAndAppend) {
  const std::string c = scratch_ + "/c.txt", a = scratch_ + "/sub/a.txt";
  std::filesystem::create_directories(scratch_ + "/sub");
  // C is written in mode C and A in mode A; A's file lies in a subdirectory, and each process runs
  // twice, first with "one" and then with "two".
  single("C", "File", c + ";line :1", "N", "C");
  bind("C", "N", ":1", "parameter.4");
  single("A", "File", a + ";line :1 :10", "N", "A");
  bind("A", "N", ":1", "parameter.4");
  for (const char* v : {"one", "two"}) {
    engine({"C", "0", v});
    engine({"A", "0", v});
  }
  // Mode C replaces the file, so only the second run's text is left, followed by two CRLFs.
  EXPECT_EQ(readFile(c), "line two\r\n\r\n") << "created anew";
  // ":10" contains ":1", so binding parameter 1 turns it into "one0"; mode A kept the first run's
  // text.
  EXPECT_EQ(readFile(a), "line one one0\r\n\r\nline two two0\r\n\r\n")
      << "appended, created when missing; :1 alters :10";
  // Instance 2 is C's second run; VAL keeps the path, the resolved text and one CRLF.
  EXPECT_EQ(nodeVal("C", 2, "N"), c + ";line two\r\n") << "the resolved text";
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Nodes, FileThatCannotBeWrittenIsReportedAndTheBooksAreKept) {
  const std::string path = scratch_ + "/missing/x.txt";
  // The directory "missing" does not exist, so the write fails with ENOENT.
  single("P", "File", path + ";text", "N", "A");
  engine({"P", "0", "x"});
  EXPECT_EQ(systemLog(), Lines{"Could not write file \"" + path + "\": No such file or directory"});
  EXPECT_EQ(edges("P", 1), Lines{"N>=CMP"});
  // The failure still leaves a completed edge and exactly one log row.
  EXPECT_EQ(log("P", 1).size(), 1u);
}

TEST_F(Nodes, ScriptStartsInItsDirectory) {
  const std::string script = scratch_ + "/run me.sh";
  {
    std::ofstream out(script);
    // The script writes its argument count and then its working directory to ran.txt, a relative
    // path, so the file lands in scratch_ only when the script starts there.
    out << "#!/bin/sh\necho \"$#\" > ran.txt\npwd >> ran.txt\n";
  }
  // owner_all gives the owner execute rights, which running the script through its shebang needs.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Parameter 4 supplies "run me.sh", a name with a space, inside the definition's path.
  single("P", "Script", scratch_ + "/:1", "N", "A");
  bind("P", "N", ":1", "parameter.4");
  engine({"P", "0", "run me.sh"});
  const std::string ran = scratch_ + "/ran.txt";
  // The script runs detached: wait for its second line, however long a loaded machine
  // takes (a script that never runs is left to the test timeout).
  while (readFile(ran).find('\n', 2) == std::string::npos) usleep(10000);
  // "0" shows that the path with a space reached the script whole, as no arguments.
  EXPECT_EQ(readFile(ran), "0\n" + scratch_ + "\n") << "no arguments, its own directory";
  EXPECT_EQ(nodeVal("P", 1, "N"), script) << "the path without the line break";
  EXPECT_EQ(systemLog(), Lines{});
}

// Types without an action of their own, including empty, unknown and lowercase names, only
// complete their edge and store the definition as VAL.
TEST_F(Nodes, OtherTypesOnlyKeepTheBooks) {
  int i = 0;
  for (const char* type : {"Message", "WebService", "", "Bogus", "message", "Email"}) {
    const std::string name = numbered("T", i++);
    single(name, type, "definition of " + std::string(type));
    engine({name, "0", "x"});
    EXPECT_EQ(edges(name, 1), Lines{"N>=CMP"}) << type;
    EXPECT_EQ(nodeVal(name, 1, "N"), "definition of " + std::string(type)) << type;
    const Lines expected =
        std::string(type) == "Email" ? Lines{} : Lines{"N||definition of " + std::string(type)};
    // No log row is expected for Email from the walk; it writes its own, as the message says.
    EXPECT_EQ(log(name, 1), expected) << type << ": an Email node writes its own log row";
  }
}

TEST_F(Nodes, EndNodeCompletesOnlyWithCapitalY) {
  single("Y", "Message", "", "Y");
  // Lowercase "y" is not an end flag, so L stays pending.
  single("L", "Message", "", "y");
  engine({"Y", "0", "x"});
  engine({"L", "0", "x"});
  EXPECT_EQ(status("Y", 1), "CMP");
  EXPECT_EQ(status("L", 1), "PND");
}

// Builds a parent and child pair; child(n) joins child n's parameter text, status, parent process
// and parent instance with '|'.
class SubProcess : public Nodes {
 protected:
  // Parent P (loop mode 1): S -> SP (SubProcess of C, `sync`) -> M (end) -> "".
  // Child C: CS -> CE (end) -> "".
  void define(const std::string& sync) {
    process("P", "Amount;Who;", "S", 1);
    node("P", "S", "Message");
    // As child(1) shows below, X receives the quoted text, Y the parent's Amount, and Z and W
    // receive 0, giving "fixed text 100 0 0".
    node("P", "SP", "SubProcess", "C:X=\"fixed text\";Y=amount;Z=nobody;W;rest", "N", sync);
    node("P", "M", "Message", "", "Y");
    edge("P", "S", "SP");
    edge("P", "SP", "M");
    edge("P", "M", "");
    process("C", "X;Y;Z;W;", "CS");
    node("C", "CS", "Message");
    node("C", "CE", "Message", "", "Y");
    edge("C", "CS", "CE");
    edge("C", "CE", "");
  }
  std::string child(int n) {
    return one(
        "select concat(PARMETC,'|',STATUS,'|',PRIOR_PROCESS,'|',PRIOR_INSTANCE) from "
        "WF_INSTANCE where PROCESS = 'C' and INSTANCE = " +
        std::to_string(n));
  }
};

TEST_F(SubProcess, AsynchronousParentGoesOn) {
  define("A");
  engine({"P", "0", "100", "Ann"});
  EXPECT_EQ(child(1), "fixed text 100 0 0|PND|P|1");
  EXPECT_EQ(edges("C", 1), (Lines{"CE>=INI", "CS>CE=PND"}));
  // The asynchronous node does not wait: the parent runs on to M and completes while the child is
  // still pending.
  EXPECT_EQ(status("P", 1), "CMP") << "the parent ran on to its end node";
  engine({"C", "1", "fixed", "text", "100", "0", "0"});
  EXPECT_EQ(status("C", 1), "CMP");
  // A completing child sets even a completed parent back to pending.
  EXPECT_EQ(status("P", 1), "PND") << "a completing child makes its parent pending";
}

TEST_F(SubProcess, SynchronousParentWaitsAndContinuesAfterTheChild) {
  define("S");
  engine({"P", "0", "100", "Ann"});
  // A synchronous SubProcess node holds the parent (HLD) and leaves the next edge INI.
  EXPECT_EQ(status("P", 1), "HLD");
  EXPECT_EQ(edges("P", 1), (Lines{"M>=INI", "S>SP=CMP", "SP>M=CMP"}));
  EXPECT_EQ(child(1), "fixed text 100 0 0|PND|P|1");
  engine({"C", "1", "fixed text", "100", "0", "0"});
  EXPECT_EQ(status("C", 1), "CMP");
  EXPECT_EQ(status("P", 1), "PND");
  // Only the child's completion turns M's edge to PND; the third run of P then finishes the
  // instance.
  EXPECT_EQ(edges("P", 1), (Lines{"M>=PND", "S>SP=CMP", "SP>M=CMP"}))
      << "the node after the SubProcess is pending, so the pending scan restarts the parent";
  engine({"P", "1", "100", "Ann"});
  EXPECT_EQ(status("P", 1), "CMP");
  // The SubProcess log row names the child it created, "C 1", where other rows keep a statement.
  EXPECT_EQ(log("P", 1),
            (Lines{"S||", "SP|C 1|C:X=\"fixed text\";Y=amount;Z=nobody;W;rest", "M||"}));
  EXPECT_EQ(systemLog(), Lines{});
}

// Both nodes start children of K: K 1 from the asynchronous node and K 2 from the synchronous one.
// Only K 2 may release SubS.
TEST_F(SubProcess, OnlyItsOwnChildReleasesASynchronousNode) {
  // Start -> SubA (asynchronous, child K) -> SubS (synchronous, child K) -> End.
  process("P", "", "Start");
  node("P", "Start", "Message");
  node("P", "SubA", "SubProcess", "K:", "N", "A");
  node("P", "SubS", "SubProcess", "K:", "N", "S");
  node("P", "End", "Message", "", "Y");
  edge("P", "Start", "SubA");
  edge("P", "SubA", "SubS");
  edge("P", "SubS", "End");
  edge("P", "End", "");
  process("K", "", "KS");
  node("K", "KS", "Message", "", "Y");
  edge("K", "KS", "");
  engine({"P", "0"});
  EXPECT_EQ(log("P", 1), (Lines{"Start||", "SubA|K 1|K:", "SubS|K 2|K:"}))
      << "each SubProcess row names the child it created";
  engine({"K", "1"});
  EXPECT_EQ(status("K", 1), "CMP");
  EXPECT_EQ(edges("P", 1), (Lines{"End>=INI", "Start>SubA=CMP", "SubA>SubS=CMP", "SubS>End=CMP"}))
      << "the asynchronous child released nothing";
  engine({"P", "1"});
  // With K 2 still pending, rerunning P leaves it waiting.
  EXPECT_NE(status("P", 1), "CMP") << "the parent still waits for its synchronous child";
  engine({"K", "2"});
  EXPECT_EQ(edges("P", 1), (Lines{"End>=PND", "Start>SubA=CMP", "SubA>SubS=CMP", "SubS>End=CMP"}));
  engine({"P", "1"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(SubProcess, TwoSynchronousNodesOfOneChildProcessWaitEachForItsOwn) {
  // Start -> S1 -> A and Start -> S2 -> B, S1 and S2 both synchronous with child K.
  process("P", "", "Start");
  node("P", "Start", "Message");
  node("P", "S1", "SubProcess", "K:", "N", "S");
  node("P", "S2", "SubProcess", "K:", "N", "S");
  node("P", "A", "Message");
  node("P", "B", "Message");
  edge("P", "Start", "S1");
  edge("P", "Start", "S2");
  edge("P", "S1", "A");
  edge("P", "S2", "B");
  edge("P", "A", "");
  edge("P", "B", "");
  process("K", "", "KS");
  node("K", "KS", "Message", "", "Y");
  edge("K", "KS", "");
  // Each run stops at the synchronous node it ran, so two runs are needed to create both children.
  // Which node comes first is not fixed, so the log's "K n" rows tell which node made which child.
  engine({"P", "0"});  // one SubProcess node runs, creates child 1 and stops the run
  engine({"P", "1"});  // the other one, child 2
  const std::string first = one("select NODE from WF_INSTANCE_LOG where `SQL` = 'K 1'");
  const std::string second = one("select NODE from WF_INSTANCE_LOG where `SQL` = 'K 2'");
  ASSERT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{"S1", "S2"}));
  const std::string secondNext = second == "S1" ? "A" : "B";
  const std::string firstNext = first == "S1" ? "A" : "B";
  // Completing child 2 releases only the node that created it.
  engine({"K", "2"});
  EXPECT_EQ(one("select NODE_STATUS from WF_INSTANCE_NODE where PROCESS = 'P' and NODE = '" +
                secondNext + "'"),
            "PND");
  EXPECT_EQ(one("select NODE_STATUS from WF_INSTANCE_NODE where PROCESS = 'P' and NODE = '" +
                firstNext + "'"),
            "INI")
      << "the other node still waits for child 1";
  engine({"K", "1"});
  EXPECT_EQ(one("select NODE_STATUS from WF_INSTANCE_NODE where PROCESS = 'P' and NODE = '" +
                firstNext + "'"),
            "PND");
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(SubProcess, ChildrenOfSeveralParentsAreNumberedInTurn) {
  define("A");
  // Parents with different Amounts get children 1 and 2, each naming its own parent and carrying
  // that parent's Amount.
  engine({"P", "0", "1", "a"});
  engine({"P", "0", "2", "b"});
  EXPECT_EQ(child(1), "fixed text 1 0 0|PND|P|1");
  EXPECT_EQ(child(2), "fixed text 2 0 0|PND|P|2");
}

TEST_F(SubProcess, ParentsStartedTogetherGiveEachChildItsOwnNumber) {
  define("A");
  // The parents wait at their first look at WF_INSTANCE and then race on, through their
  // own numbers and their children's.
  sql("lock tables WF_INSTANCE write");
  std::vector<int> pids;
  for (int i = 0; i < 6; ++i) pids.push_back(startEngine({"P", "0", std::to_string(i), "x"}));
  // Checks that every parent is still blocked on the max(INSTANCE) query and that none has exited
  // before the unlock.
  EXPECT_TRUE(allHeldIn(pids, "select max(INSTANCE)")) << "a parent ended early";
  sql("unlock tables");
  for (int pid : pids) EXPECT_EQ(wait(pid).status, 0);
  EXPECT_EQ(rows("select concat(INSTANCE, ':', PRIOR_INSTANCE = INSTANCE) from WF_INSTANCE "
                 "where PROCESS = 'C' order by INSTANCE")
                .size(),
            6u);
  // Six distinct parent instances mean each parent got exactly one child and no two children share
  // a parent.
  EXPECT_EQ(one("select count(distinct PRIOR_INSTANCE) from WF_INSTANCE where PROCESS = 'C'"), "6");
  for (int n = 1; n <= 6; ++n) {
    // Each child was created with its first edge pending and its end edge INI.
    EXPECT_EQ(edges("C", n), (Lines{"CE>=INI", "CS>CE=PND"})) << n;
  }
  EXPECT_EQ(systemLog(), Lines{});
}

}  // namespace
}  // namespace vlt::engine::test
