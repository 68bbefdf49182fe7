// End-to-end: the walk over edge rows: decisions, routing back, loops and joins
// across runs, early stop, end of walk with the loop mode, and rows without an edge.
#include "e2e_fixture.h"

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the walk tests, adding a reader for the nodes one instance has logged.
class Walk : public EngineE2E {
 protected:
  // The NODE values come in the order the query yields them, and the expectations below compare
  // that order as it is.
  std::vector<std::string> logged(const std::string& process, int instance) {
    return rows("select NODE from WF_INSTANCE_LOG where PROCESS = '" + process +
                "' and INSTANCE = " + std::to_string(instance));
  }
};

TEST_F(Walk, DecisionFollowsEveryMatchingEdge) {
  // Each case has a decision definition (the test before ":", then "node=value;" items), the value
  // passed after the process and instance, which of A and B must be logged, and a message shown on
  // failure.
  struct Case {
    std::string definition;
    std::string parameter;
    Lines followed;
    const char* why;
  } cases[] = {
      {"parameter.4:A=Yes;B=No;", "Yes", {"A"}, "equal value"},
      {"parameter.4:A=Yes;B=No;", "No", {"B"}, "the other edge"},
      {"parameter.4:A=Yes;B=No;", "es", {"A"}, "substring of a value"},
      {"parameter.4:A=Yes;B=No;", "Maybe", {}, "no match ends the path"},
      {"parameter.4:A=Yes;B=Yes;", "Yes", {"A", "B"}, "both edges match"},
      {"parameter.9:A=;B=No;", "Yes", {"A"}, "empty test matches only an empty value"},
      {":A=?;B=No;", "Yes", {"A"}, "no test reads ?"},
      {":A=Yes;B=No;", "Yes", {}, "no test matches no ordinary value"},
      {"parameter.3:A=0;B=1;", "Yes", {"A"}, "position 3 is the instance as passed"},
      {"variable.S:A=;B=x;", "Yes", {"A"}, "a node result (empty)"},
      {"variable.Nope:A=?;B=x;", "Yes", {"A"}, "an unknown node reads ?"},
      {"function.NOSUCH:A=?;B=x;", "Yes", {"A"}, "an unknown function reads ?"},
      {"parameter.x:A=;B=x;", "Yes", {"A"}, "a position that is no number reads empty"},
  };
  // The counter gives each case a process of its own, so case rows never mix; the check after the
  // loop spans all of them.
  int i = 0;
  for (const auto& c : cases) {
    const std::string p = numbered("D", i++);
    process(p, "X;", "S");
    node(p, "S", "Message");
    node(p, "D", "Decision", c.definition);
    node(p, "A", "Message");
    node(p, "B", "Message");
    edge(p, "S", "D");
    edge(p, "D", "A");
    edge(p, "D", "B");
    edge(p, "A", "");
    edge(p, "B", "");
    // Instance "0" asks for a new instance, which the checks read as instance 1.
    engine({p, "0", c.parameter});
    Lines followed;
    // Only A and B are kept: S is logged in every case, and D never is (checked after the loop).
    for (const auto& n : logged(p, 1)) {
      if (n == "A" || n == "B") followed.push_back(n);
    }
    EXPECT_EQ(followed, c.followed) << c.why;
    // The first two listed rows are A's and B's own, whose status depends on the case; the rest
    // (D's two edges and S>D) must be CMP whatever the parameter.
    const Lines e = edges(p, 1);
    EXPECT_EQ(Lines(e.begin() + 2, e.end()), (Lines{"D>A=CMP", "D>B=CMP", "S>D=CMP"}))
        << c.why << ": every edge of the decision was tried once";
    EXPECT_EQ(one("select count(*) from WF_INSTANCE_NODE where PROCESS = '" + p +
                  "' and NODE = 'D' and VAL <> ''"),
              "0")
        << "a decision writes no result";
  }
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_LOG where NODE = 'D'"), "0");
}

// The edge to Email1 is taken although its own item says No: the item for Email12 is found for
// Email1 too, and its value Yes matches.
TEST_F(Walk, ItemNamingEmail12IsAlsoTakenForEmail1) {
  process("P", "X;", "S");
  node("P", "S", "Message");
  node("P", "D", "Decision", "parameter.4:Email12=Yes;Email1=No;");
  node("P", "Email1", "Message");
  node("P", "Email12", "Message");
  edge("P", "S", "D");
  edge("P", "D", "Email1");
  edge("P", "D", "Email12");
  edge("P", "Email1", "");
  edge("P", "Email12", "");
  engine({"P", "0", "Yes"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "Email1", "Email12"}));
}

// D sends the walk back to the completed A and on to E. A is not run again in this run; its row
// waits and is re-armed to PND at the end of the walk.
TEST_F(Walk, DecisionRoutingBackIntoACompletedNodeReArmsItAtTheEnd) {
  process("P", "X;", "S");
  node("P", "S", "Message");
  node("P", "A", "Message");
  node("P", "D", "Decision", "parameter.4:A=Yes;E=Yes;");
  node("P", "E", "Message");
  edge("P", "S", "A");
  edge("P", "A", "D");
  edge("P", "D", "A");
  edge("P", "D", "E");
  edge("P", "E", "");
  engine({"P", "0", "Yes"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "E"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>D=PND", "D>A=CMP", "D>E=CMP", "E>=CMP", "S>A=CMP"}));
  // No loop mode is passed to process here, and the status is PND, as for mode 0.
  EXPECT_EQ(status("P", 1), "PND");
  engine({"P", "1", "Yes"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "E", "A"})) << "the next run runs A again";
  EXPECT_EQ(edges("P", 1), (Lines{"A>D=CMP", "D>A=PND", "D>E=PND", "E>=CMP", "S>A=CMP"}))
      << "and stops at the completed decision, re-armed";
}

// Under loop mode 1, B>A stops the run early with HLD and A>B pending, so each later run logs A
// once more.
TEST_F(Walk, LoopAdvancesOnePassPerRun) {
  process("P", "", "S", 1);
  node("P", "S", "Message");
  node("P", "A", "Message");
  node("P", "B", "Message");
  edge("P", "S", "A");
  edge("P", "A", "B");
  edge("P", "B", "A");
  engine({"P", "0"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "B"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>B=PND", "B>A=CMP", "S>A=CMP"}));
  EXPECT_EQ(status("P", 1), "HLD") << "early stop, loop mode 1";
  engine({"P", "1"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "B", "A"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>B=CMP", "B>A=PND", "S>A=CMP"}));
}

// S's branches run one after the other. A's branch reaches J first; after B, J's row is left
// pending, so the second run logs J once more and completes it.
TEST_F(Walk, JoinRunsOncePerArrivingBranch) {
  process("P", "", "S");
  for (const char* n : {"S", "A", "B", "J"}) node("P", n, "Message");
  edge("P", "S", "A");
  edge("P", "S", "B");
  edge("P", "A", "J");
  edge("P", "B", "J");
  edge("P", "J", "");
  engine({"P", "0"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "J", "S", "B"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>J=CMP", "B>J=CMP", "J>=PND", "S>A=CMP", "S>B=CMP"}));
  EXPECT_EQ(status("P", 1), "PND");
  engine({"P", "1"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "J", "S", "B", "J"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>J=CMP", "B>J=CMP", "J>=CMP", "S>A=CMP", "S>B=CMP"}));
}

// For both loop modes, an end node ("Y") followed by a path back to S stops early with the loop
// mode's status, while an end node that ends the walk gives CMP.
TEST_F(Walk, EarlyStopReplacesCompleteButTheEndOfWalkDoesNot) {
  for (int loop : {0, 1}) {
    const std::string p = numbered("E", loop), q = numbered("F", loop);
    process(p, "", "S", loop);
    node(p, "S", "Message");
    node(p, "E", "Message", "", "Y");
    edge(p, "S", "E");
    edge(p, "E", "S");
    engine({p, "0"});
    EXPECT_EQ(status(p, 1), loop ? "HLD" : "PND") << "early stop after the end node";
    process(q, "", "S", loop);
    node(q, "S", "Message");
    node(q, "E", "Message", "", "Y");
    edge(q, "S", "E");
    edge(q, "E", "");
    engine({q, "0"});
    EXPECT_EQ(status(q, 1), "CMP");
  }
}

// Setting A's row to ABC by hand stands where a decision would have routed back. The second run
// finds nothing pending, yet the end of the walk turns ABC into PND and sets HLD by loop mode 1.
TEST_F(Walk, EndOfWalkReArmsAbcEdges) {
  process("P", "", "S", 1);
  node("P", "S", "Message");
  node("P", "A", "Message");
  edge("P", "S", "A");
  edge("P", "A", "");
  engine({"P", "0"});
  sql("update WF_INSTANCE_NODE set NODE_STATUS = 'ABC' where NODE = 'A'");
  engine({"P", "1"});
  EXPECT_EQ(edges("P", 1), (Lines{"A>=PND", "S>A=CMP"}));
  EXPECT_EQ(status("P", 1), "HLD");
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A"})) << "nothing was pending in that run";
}

// S's only row has a NULL NEXT_NODE, so the first run finds no edge to take and every row stays
// INI.
TEST_F(Walk, RowsWithoutANextNodeAreNoEdgeAndNeverPending) {
  // What the agent's pending scan looks for.
  const std::string pendingScan =
      "select count(*) from WF_INSTANCE A where STATUS = 'PND' and exists (select 1 from "
      "WF_INSTANCE_NODE where PROCESS = A.PROCESS and INSTANCE = A.INSTANCE and NODE_STATUS = "
      "'PND')";
  process("P", "", "S");
  node("P", "S", "Message");
  node("P", "T", "Message");
  node("P", "A", "Message");
  edge("P", "S", std::nullopt);
  edge("P", "T", std::nullopt);
  edge("P", "T", "A");
  edge("P", "A", "");
  engine({"P", "0"});
  EXPECT_EQ(edges("P", 1), (Lines{"A>=INI", "S><null>=INI", "T><null>=INI", "T>A=INI"}))
      << "the walk ends at once";
  EXPECT_EQ(status("P", 1), "PND");
  EXPECT_EQ(one(pendingScan), "0") << "nothing is pending";
  // Rows an earlier version left pending: a node's real edge is still taken, and the
  // rows without an edge are settled.
  sql("update WF_INSTANCE_NODE set NODE_STATUS = 'PND' where NODE in ('S', 'T')");
  // S has no real edge and is passed over. T's edge to A is taken, so only T and A are logged.
  engine({"P", "1"});
  EXPECT_EQ(logged("P", 1), (Lines{"T", "A"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>=CMP", "S><null>=INI", "T><null>=INI", "T>A=CMP"}));
  EXPECT_EQ(one(pendingScan), "0");
}

// S's row without a NEXT_NODE must not keep the walk from re-arming S>A when A leads back.
TEST_F(Walk, RowsWithoutANextNodeDoNotHideALoopBack) {
  // S -> A -> S, and S has a row without a NEXT_NODE: reaching S again re-arms it.
  process("P", "", "S", 1);
  node("P", "S", "Message");
  node("P", "A", "Message");
  edge("P", "S", std::nullopt);
  edge("P", "S", "A");
  edge("P", "A", "S");
  engine({"P", "0"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A"}));
  EXPECT_EQ(edges("P", 1), (Lines{"A>S=CMP", "S><null>=INI", "S>A=PND"}));
  engine({"P", "1"});
  EXPECT_EQ(logged("P", 1), (Lines{"S", "A", "S"}));
}

}  // namespace
}  // namespace vlt::engine::test
