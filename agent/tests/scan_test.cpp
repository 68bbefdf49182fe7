// The tick's scans against the private MariaDB with the real vltengine (the recorder
// where the exact arguments matter): requests, pending instances, the interval, the
// engine bound, and a lost connection.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "agent_fixture.h"
#include "procs.h"
#include "tcpproxy.h"
#include "testenv.h"

namespace vlt::agent::test {
namespace {

using Args = std::vector<std::vector<std::string>>;

class Scan : public AgentTest {
 protected:
  void request(const std::string& values) { corpSql("insert into REQ values (" + values + ")"); }
  int requests() {
    // REQ lives in the corporate database; the repository fixture reads through it.
    return count("select count(*) from `" + corp_ + "`.REQ");
  }
  // An instance row with its edges as an engine would have left it.
  void instance(const std::string& p, int n, const std::string& status,
                const std::string& edgeStatus, const std::string& parmetc = "") {
    sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values ('" + p +
        "'," + std::to_string(n) + ",'" + parmetc + "','" + status + "',now())");
    sql("insert into WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,NEXT_NODE,VAL) values ('" +
        p + "'," + std::to_string(n) + ",'S','" + edgeStatus + "','','')");
  }
};

TEST_F(Scan, ARequestStartsAnInstanceAndIsDeleted) {
  quickProcess("P");
  request("'P','0',NULL");  // a NULL item reads as empty text and is matched by the delete
  startAgent();
  tick();
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(requests(), 0);
  EXPECT_EQ(log_.lines, std::vector<std::string>{});
  tick();  // handled requests are never read again
  EXPECT_EQ(count("select count(*) from WF_INSTANCE"), 1);
}

TEST_F(Scan, TwoIdenticalRowsStartOneEngine) {
  quickProcess("P");
  request("'P','0','x'");
  request("'P','0','x'");
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "P", "0", "x"}}));
  EXPECT_EQ(requests(), 0);
}

TEST_F(Scan, ACustomValueOfTwoWordsGivesTwoArguments) {
  quickProcess("P2", "A;B;");
  request("'P2','0','w1 w2'");
  startAgent();
  tick();
  EXPECT_EQ(status("P2", 1), "CMP");
  EXPECT_EQ(one("select PARMETC from WF_INSTANCE where PROCESS = 'P2'"), "w1 w2 ");
}

// Nothing in a request can add an argument beyond its words or run a command.
TEST_F(Scan, RequestValuesReachTheEngineAsData) {
  const std::string marker = scratch_ + "/pwned";
  request("'P','0','it''s;\"q\"|$(touch${IFS}" + marker + ")`touch " + marker + "`'");
  request("'P','0',x'ff01c3a9'");  // binary bytes, no NUL
  request("'P;rm','7 8',NULL");
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(),
            (Args{{wf_, "P", "0", "it's;\"q\"|$(touch${IFS}" + marker + ")`touch", marker + "`"},
                  {wf_, "P", "0", "\xff\x01\xc3\xa9"},
                  {wf_, "P;rm", "7", "8"}}));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(requests(), 0);
}

// Agents over one repository: a request another agent holds is left to it, and so is
// one whose engine another agent started (its claim finished) until that claim is gone.
TEST_F(Scan, RequestsClaimedByAnotherAgentAreLeftAlone) {
  request("'P','0','held'");
  request("'P','0','done'");
  request("'P','0','free'");
  sql("insert into WF_CLAIM (KIND, CLAIM_KEY, OWNER, EXPIRES, STATE) values "
      "('REQ','V1:PV1:0V4:held','agent@other:1:1', utc_timestamp() + interval 60 second,'RUN'),"
      "('REQ','V1:PV1:0V4:done','agent@other:1:1', utc_timestamp() + interval 60 second,'FIN')");
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "P", "0", "free"}}));
  EXPECT_EQ(requests(), 2) << "the held and the finished one stay";
  EXPECT_EQ(one("select STATE from WF_CLAIM where CLAIM_KEY = 'V1:PV1:0V4:free'"), "FIN")
      << "a request for a new instance is claimed as acted on, for its lifetime";
}

TEST_F(Scan, ARealEngineStoresAHostileValueAsItIs) {
  quickProcess("P", "A;");
  const std::string value = "it's;\"q\"$(id)`id`|&\xc3\xa9\x01";
  request("'P','0','it''s;\"q\"$(id)`id`|&\xc3\xa9\x01'");
  startAgent();
  tick();
  EXPECT_EQ(one("select PARMETC from WF_INSTANCE where PROCESS = 'P'"), value + " ");
}

TEST_F(Scan, ARequestWhoseEngineCannotStartStays) {
  quickProcess("P");
  request("'P','0',''");
  agent_ = std::make_unique<TVeltaraAgent>(log_, &mailbox_, scratch_ + "/no-engine");
  ASSERT_TRUE(agent_->ServiceStart(wf_));
  schedule_ = std::make_unique<TickSchedule>(TickSchedule::Clock::now(), std::chrono::seconds(10));
  tick();
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(log_.count("The engine could not be started: " + scratch_ + "/no-engine"), 1);
}

// A request the agent cannot delete (here the interface table is a view that takes no
// deletes): its engine is told so and starts nothing, the claim goes, and the request
// waits for the next tick, neither lost nor started twice.
TEST_F(Scan, ARequestThatCannotBeDeletedStartsNothingAndStays) {
  quickProcess("P");
  corpSql("create view REQV as select distinct PROC, INST, CUSTOM from REQ");
  setting("INTERFACETABLE", "REQV");
  request("'P','0','x'");
  startAgent();
  tick();
  tick();
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "0");
  EXPECT_EQ(one("select count(*) from WF_CLAIM"), "0") << "free for the next tick";
  EXPECT_EQ(log_.count("delete from REQV where"), 2) << ::testing::PrintToString(log_.lines);
}

TEST_F(Scan, EmptyInterfaceSettingsFailTheScanAndTheOtherStepsStillRun) {
  for (const char* id : {"INTERFACETABLE", "PARMPROCESS", "PARMINSTANCE", "PARMCUSTOM"}) {
    setting(id, "");
  }
  quickProcess("Q");
  instance("Q", 1, "PND", "PND");
  startAgent();
  tick();
  EXPECT_EQ(log_.count("An error occurred running SQL statement: select distinct ,, from"), 1)
      << ::testing::PrintToString(log_.lines);
  EXPECT_EQ(status("Q", 1), "CMP") << "the pending scan ran";
  EXPECT_EQ(mailbox_.transcript.front(), "open 127.0.0.1 agent s3cret") << "the mail step ran";
}

TEST_F(Scan, OnlyPendingInstancesAtAPendingEdgeAreRestarted) {
  quickProcess("Q");
  instance("Q", 1, "PND", "PND", "a b c ");
  instance("Q", 2, "PND", "INI");
  instance("Q", 3, "HLD", "PND");
  instance("Q", 4, "CMP", "PND");
  // An engine walks 5 (its claim lives); the engine that walked 6 died (expired).
  instance("Q", 5, "PND", "PND");
  instance("Q", 6, "PND", "PND", "f ");
  sql("update WF_INSTANCE set CLAIM_OWNER = 'engine@other:1:1', CLAIM_EXPIRES = "
      "utc_timestamp() + interval 60 second where INSTANCE = 5");
  sql("update WF_INSTANCE set CLAIM_OWNER = 'engine@dead:1:1', CLAIM_EXPIRES = "
      "utc_timestamp() - interval 1 second where INSTANCE = 6");
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "1", "a", "b", "c"}, {wf_, "Q", "6", "f"}}));
}

TEST_F(Scan, DbPoleMinsSetsTheIntervalAndABadValueEndsTheTick) {
  quickProcess("P");
  startAgent(true);
  setting("DBPOLEMINS", "5");
  tick();
  EXPECT_EQ(schedule_->interval(), std::chrono::minutes(5));
  setting("DBPOLEMINS", "five");
  request("'P','0',''");
  mailbox_.transcript.clear();
  tick();
  EXPECT_EQ(schedule_->interval(), std::chrono::minutes(5));
  EXPECT_EQ(log_.count("'five' is not a valid integer value [0]"), 1);
  EXPECT_EQ(requests(), 1) << "nothing else in the tick ran";
  EXPECT_TRUE(mailbox_.transcript.empty());
  setting("DBPOLEMINS", "0");
  tick();
  EXPECT_EQ(schedule_->nextDue(), std::nullopt);
  EXPECT_EQ(requests(), 0);
}

// A stand-in engine that holds until the test lets it go, writing "start" and "end"
// lines, so the bound and the per-instance rule can be watched without any timing.
class Held : public Scan {
 protected:
  void SetUp() override {
    Scan::SetUp();
    script_ = scratch_ + "/held-engine";
    std::ofstream(script_) << "#!/bin/sh\n"
                              "echo \"start $*\" >> '" +
                                  scratch_ +
                                  "/lines'\n"
                                  "while [ ! -f '" +
                                  scratch_ +
                                  "/go' ]; do sleep 0.01; done\n"
                                  "echo \"end $*\" >> '" +
                                  scratch_ + "/lines'\n";
    std::filesystem::permissions(script_, std::filesystem::perms(0755));
  }
  std::vector<std::string> lines() {
    std::ifstream in(scratch_ + "/lines");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  void go() { std::ofstream(scratch_ + "/go") << ""; }
  std::string script_;
};

TEST_F(Held, TheBoundHoldsAndTheTickStillStartsEverything) {
  setting("MAXENGINES", "2");
  for (int i = 1; i <= 3; ++i) instance("Q", i, "PND", "PND");
  agent_ = std::make_unique<TVeltaraAgent>(log_, &mailbox_, script_);
  ASSERT_TRUE(agent_->ServiceStart(wf_));
  schedule_ = std::make_unique<TickSchedule>(TickSchedule::Clock::now(), std::chrono::seconds(10));
  // The tick blocks at the third start until an engine ends; this thread lets them go
  // once two have started.
  std::thread release([&] {
    while (lines().size() < 2) usleep(10000);
    go();
  });
  tick();
  release.join();
  int now = 0, most = 0, starts = 0;
  for (const auto& l : lines()) {
    now += l.rfind("start", 0) == 0 ? 1 : -1;
    starts += l.rfind("start", 0) == 0;
    most = std::max(most, now);
  }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(most, 2);
}

TEST_F(Held, NoSecondEngineForAnInstanceOurEngineStillWorksOn) {
  instance("Q", 1, "PND", "PND");
  agent_ = std::make_unique<TVeltaraAgent>(log_, &mailbox_, script_);
  ASSERT_TRUE(agent_->ServiceStart(wf_));
  agent_->pendingScan();
  while (lines().size() < 1) usleep(10000);
  agent_->pendingScan();  // still running: left for a later tick
  EXPECT_EQ(agent_->engines().running(), 1u);
  go();
  agent_->engines().waitAll();
  agent_->pendingScan();
  agent_->engines().waitAll();
  EXPECT_EQ(lines(), (std::vector<std::string>{"start " + wf_ + " Q 1", "end " + wf_ + " Q 1",
                                               "start " + wf_ + " Q 1", "end " + wf_ + " Q 1"}));
}

// The server dropping the agent's sessions (as a restart does) does not end it: the next
// tick connects again and works.
TEST_F(Scan, LostConnectionsAreMadeAgainAtTheNextTick) {
  quickProcess("P");
  startAgent();
  tick();
  const auto ids = rows("select ID from information_schema.PROCESSLIST where DB in ('" + wf_ +
                        "','" + corp_ + "') and USER <> 'root'");
  ASSERT_GE(ids.size(), 2u);
  for (const auto& id : ids) sql("kill connection " + id);
  request("'P','0',''");
  tick();
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(requests(), 0);
}

// A server that goes away and comes back (a restart, the network) never ends the agent:
// each tick logs what fails and goes on, and the first tick after the server is back
// connects again and works. Each server is reached through a relay that the test stops
// and starts, since the private server itself serves other tests at the same time.
TEST_F(Scan, ServersGoingAwayAndComingBackAreSurvived) {
  const auto& server = vlt::test::mysqlServer();
  TcpProxy workflow(server.host, server.port), corporate(server.host, server.port);
  const auto via = [](const TcpProxy& p) { return "127.0.0.1:" + std::to_string(p.port()); };
  ASSERT_TRUE(
      vlt::writeProfile(wf_, {"MySQL", via(workflow), wf_, server.user, server.password}).ok());
  setting("CORPHOST", via(corporate), "CONNECTIONS");
  quickProcess("P");
  quickProcess("Q");
  startAgent();
  tick();
  EXPECT_EQ(log_.lines, std::vector<std::string>{});

  // The corporate server away: the interface scan fails, the pending scan still runs.
  corporate.stop();
  request("'P','0',''");
  instance("Q", 1, "PND", "PND");
  tick();
  EXPECT_EQ(log_.count("Could not connect to the corporate database:"), 1)
      << ::testing::PrintToString(log_.lines);
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(status("Q", 1), "PND") << "its engine cannot reach the corporate server either";

  // The workflow server away as well: the tick ends at its interval.
  workflow.stop();
  log_.lines.clear();
  tick();
  EXPECT_EQ(log_.count("Unable to connect to the workflow database: "), 1)
      << ::testing::PrintToString(log_.lines);
  EXPECT_EQ(log_.count("'' is not a valid integer value [0]"), 1);

  // Both back: the next tick takes the request and restarts the pending instance.
  workflow.start();
  corporate.start();
  log_.lines.clear();
  tick();
  EXPECT_EQ(log_.lines, std::vector<std::string>{});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(status("Q", 1), "CMP");
  EXPECT_EQ(requests(), 0);
}

}  // namespace
}  // namespace vlt::agent::test

namespace vlt::agent::test {
namespace {

// A burst of a thousand requests through real engines: every one starts exactly one
// instance and is deleted, none is lost, and with no more engines at once than the
// bound, every engine gets its connections.
TEST_F(Scan, ABurstOfAThousandRequestsStartsEachOnce) {
  quickProcess("P", "A;");
  std::string values;
  for (int i = 0; i < 1000; ++i) {
    values += std::string(values.empty() ? "" : ",") + "('P','0','r" + std::to_string(i) + "')";
  }
  corpSql("insert into REQ values " + values);
  startAgent();
  tick();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE where STATUS = 'CMP'"), 1000);
  EXPECT_EQ(count("select count(distinct PARMETC) from WF_INSTANCE"), 1000) << "each once";
  EXPECT_EQ(requests(), 0);
  EXPECT_EQ(count("select count(*) from WF_SYSTEM_LOG"), 0) << "no engine failed to connect";
  EXPECT_EQ(log_.lines, std::vector<std::string>{});
  tick();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE"), 1000) << "and never again";
}

}  // namespace
}  // namespace vlt::agent::test
