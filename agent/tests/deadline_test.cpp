// The deadline step of the tick against the private MariaDB with the real vltengine:
// elapsed hours over whole dates, each metric with its own HOURS, each missed target
// handled once, also when several scanners race for it.
#include <thread>

#include "agent_fixture.h"
#include "deadlines.h"
#include "procs.h"

namespace vlt::agent::test {
namespace {

using Lines = std::vector<std::string>;

class Deadline : public AgentTest {
 protected:
  // S -> W (a waiting Message node reached at once), with handler nodes H2, H30 that
  // lead nowhere; metrics S->T of 30 hours (H30) and S->U of 2 hours (H2) share the
  // "from" node; T and U are never reached.
  void twoMetrics() {
    process("Long", "", "S", 1);
    for (const char* n : {"S", "W", "T", "U", "H2", "H30"}) node("Long", n, "Message");
    edge("Long", "S", "W");
    edge("Long", "W", "");
    edge("Long", "T", "");
    edge("Long", "U", "");
    edge("Long", "H2", "");
    edge("Long", "H30", "");
    sql("insert into WF_PROCESS_METRIC values ('Long','S','T','thirty',30,'H30'),"
        "('Long','S','U','two',2,'H2')");
  }
  void completedHoursAgo(const std::string& p, int instance, const std::string& node, int hours) {
    sql("update WF_INSTANCE_NODE set COMPLETED = now() - interval " + std::to_string(hours) +
        " hour where PROCESS = '" + p + "' and INSTANCE = " + std::to_string(instance) +
        " and NODE = '" + node + "'");
  }
  int logged(const std::string& node) {
    return count("select count(*) from WF_INSTANCE_LOG where NODE = '" + node + "'");
  }
};

// 29 hours is past the 2-hour metric only; 31 hours is past both; the handlers run
// once each however many ticks follow, and the waiting instances stay held.
TEST_F(Deadline, EachMetricFiresAtItsOwnHoursOverWholeDays) {
  twoMetrics();
  engine({"Long", "0"});
  engine({"Long", "0"});
  ASSERT_EQ(status("Long", 1), "HLD");
  startAgent();
  tick();
  EXPECT_EQ(logged("H2") + logged("H30"), 0) << "nothing is late yet";

  completedHoursAgo("Long", 1, "S", 29);
  completedHoursAgo("Long", 2, "S", 31);
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(rows("select INSTANCE, NODE from WF_INSTANCE_LOG where NODE like 'H%' order by "
                 "INSTANCE, NODE"),
            (Lines{"1|H2", "2|H2", "2|H30"}))
      << "29 hours do not miss a 30-hour target";
  for (int i : {1, 2}) EXPECT_EQ(status("Long", i), "HLD");
  EXPECT_EQ(edges("Long", 1),
            (Lines{"H2>=CMP", "H30>=INI", "S>W=CMP", "T>=INI", "U>=INI", "W>=CMP"}));
  EXPECT_EQ(rows("select INSTANCE, TO_NODE, HOURS, STARTED is not null, RAN is not null from "
                 "WF_METRIC_HIT order by INSTANCE, HOURS"),
            (Lines{"1|U|2|1|1", "2|U|2|1|1", "2|T|30|1|1"}));
  EXPECT_EQ(log_.lines, Lines{});
  EXPECT_EQ(systemLog(), Lines{});
}

// A target reached in time, an instance that completed, and a metric without a handling
// node: the first two are no hits, the third is recorded once and starts nothing.
TEST_F(Deadline, ReachedTargetsAndCompletedInstancesAreNoHits) {
  twoMetrics();
  sql("insert into WF_PROCESS_METRIC values ('Long','S','W','reached',1,'H2'),"
      "('Long','S','T','nohandler',3,null)");
  engine({"Long", "0"});
  engine({"Long", "0"});
  sql("update WF_INSTANCE set STATUS = 'CMP' where INSTANCE = 2");
  completedHoursAgo("Long", 1, "S", 5);
  completedHoursAgo("Long", 2, "S", 5);
  startAgent();
  tick();
  tick();
  EXPECT_EQ(rows("select INSTANCE, TO_NODE, HOURS, ifnull(HANDLE_NODE,'-'), STARTED is null "
                 "from WF_METRIC_HIT order by TO_NODE, HOURS"),
            (Lines{"1|T|3|-|1", "1|U|2|H2|0"}));
  EXPECT_EQ(logged("H2"), 1);
}

// Several scanners (as agents on several servers) race for the same missed targets:
// each target is recorded by exactly one and claimed by exactly one.
TEST_F(Deadline, RacingScannersRecordAndClaimEachTargetOnce) {
  twoMetrics();
  constexpr int kInstances = 12, kScanners = 4;
  for (int i = 1; i <= kInstances; ++i) {
    sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values ('Long'," +
        std::to_string(i) + ",'','HLD',now())");
    sql("insert into WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,NEXT_NODE,VAL) values "
        "('Long'," +
        std::to_string(i) + ",'S','CMP','W','')");
    completedHoursAgo("Long", i, "S", 40);
  }
  std::vector<size_t> recorded(kScanners), claimed(kScanners);
  std::vector<std::thread> threads;
  for (int s = 0; s < kScanners; ++s) {
    threads.emplace_back([&, s] {
      Tdm dm;
      if (!openConnection(dm.VLT, readProfile(wf_)).ok()) return;
      recorded[s] = runDeadlineScan(dm).size();
      claimed[s] = claimHandlerRuns(dm).size();
    });
  }
  for (auto& t : threads) t.join();
  size_t recordedAll = 0, claimedAll = 0;
  for (int s = 0; s < kScanners; ++s) {
    recordedAll += recorded[s];
    claimedAll += claimed[s];
  }
  EXPECT_EQ(recordedAll, 2u * kInstances);
  EXPECT_EQ(claimedAll, 2u * kInstances);
  EXPECT_EQ(count("select count(*) from WF_METRIC_HIT where STARTED is not null"), 2 * kInstances);
  EXPECT_EQ(systemLog(), Lines{});
}

TEST(DeadlineHit, DescribesItselfOnOneLine) {
  const DeadlineHit hit{"P\nQ", 7, "Ask", "D", "Remind", 2, 3 * 3600 + 360, "2026-12-13 08:00:00",
                        ""};
  EXPECT_EQ(describeHit(hit),
            "Process P Q, instance 7: from Ask to D took longer than 2 hour(s) (3.1 since "
            "2026-12-13 08:00:00); handling node Remind to run.");
}

}  // namespace
}  // namespace vlt::agent::test
