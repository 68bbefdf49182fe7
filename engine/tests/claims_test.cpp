// End-to-end: the engine's claims on one server. A run walks an instance only while it
// holds the instance's claim (in the instance's row), gives way to a live claim of
// another engine, takes over an expired one, releases its claim at the end, and
// finishes what an agent handed over before it acts (or acts on nothing when the
// hand-over is no longer the agent's).
#include "claims.h"

#include <cstdlib>
#include <utility>

#include "e2e_fixture.h"
#include "process.h"

namespace vlt::engine::test {
namespace {

class EngineClaims : public EngineE2E {
 protected:
  void SetUp() override {
    EngineE2E::SetUp();
    process("P", "A;", "S");
    node("P", "S", "Message");
    node("P", "E", "Message", "", "Y");
    edge("P", "S", "E");
    edge("P", "E", "");
  }
  void TearDown() override {
    for (const char* name : {kHandoverKind, kHandoverKey, kHandoverOwner, kClaimSecondsEnv,
                             kHandoverAlsoKind, kHandoverAlsoKey, kAgentRunEnv, kRequestEnv}) {
      unsetenv(name);
    }
    EngineE2E::TearDown();
  }
  // An instance 1 of P waiting at S (the pending scan would start an engine for it).
  void waitingInstance() {
    sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values "
        "('P',1,'a ','PND',now())");
    sql("insert into WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,NEXT_NODE,VAL) values "
        "('P',1,'S','PND','E',''),('P',1,'E','INI','','')");
  }
  // A claim row as an agent or another engine left it; expires in `seconds`.
  void claimRow(const std::string& kind, const std::string& key, const std::string& owner,
                int seconds, const std::string& state = "RUN") {
    sql("insert into WF_CLAIM (KIND, CLAIM_KEY, OWNER, EXPIRES, STATE) values ('" + kind + "','" +
        key + "','" + owner + "', utc_timestamp() + interval " + std::to_string(seconds) +
        " second, '" + state + "')");
  }
  // Instance 1's claim as another engine left it; expires in `seconds`.
  void instanceClaim(const std::string& owner, int seconds) {
    sql("update WF_INSTANCE set CLAIM_OWNER = '" + owner +
        "', CLAIM_EXPIRES = utc_timestamp() + interval " + std::to_string(seconds) +
        " second where PROCESS = 'P' and INSTANCE = 1");
  }
  std::string instanceOwner() {
    return one("select coalesce(CLAIM_OWNER, '-') from WF_INSTANCE where INSTANCE = 1");
  }
  // The environment of an engine the agent starts, as it would set it.
  void startedBy(std::string_view why) {
    for (const std::string& entry : agentRunEnvironment(why, std::chrono::seconds(60))) put(entry);
  }
  void handOver(const std::string& kind, const std::string& key, const std::string& owner,
                const std::string& alsoKind = "", const std::string& alsoKey = "") {
    startedBy(kAgentRunReply);
    for (const std::string& entry : handoverEnvironment({kind, key, owner, alsoKind, alsoKey})) {
      put(entry);
    }
  }
  static void put(const std::string& entry) {
    const size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  int logRows() { return std::stoi(one("select count(*) from WF_INSTANCE_LOG")); }
};

TEST_F(EngineClaims, AWalkHoldsItsInstanceAndReleasesItAtTheEnd) {
  engine({"P", "0", "a"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(instanceOwner(), "-") << "released at the end";
  EXPECT_EQ(one("select count(*) from WF_CLAIM"), "0");

  // A walk that stops early (a parent waiting for its child) gives the claim back too.
  process("W", "", "S", 1);
  node("W", "S", "SubProcess", "P:A", "N", "S");
  edge("W", "S", "E");
  engine({"W", "0"});
  EXPECT_EQ(status("W", 1), "HLD");
  EXPECT_EQ(one("select count(*) from WF_INSTANCE where CLAIM_OWNER is not null"), "0");
}

TEST_F(EngineClaims, ALiveClaimOfAnotherEngineIsLeftAlone) {
  waitingInstance();
  instanceClaim("engine@elsewhere:1:1", 120);
  engine({"P", "1", "a"});
  EXPECT_EQ(status("P", 1), "PND");
  EXPECT_EQ(logRows(), 0) << "no node ran";
  EXPECT_EQ(instanceOwner(), "engine@elsewhere:1:1");
  EXPECT_EQ(one("select count(*) from WF_SYSTEM_LOG"), "0") << "giving way is no error";
}

// Another engine took the instance over while this run's walk was held up (as one would
// once the claim had expired; here the test writes the new owner): the walk finds out
// at its end and is undone, and the claim stays the other engine's.
TEST_F(EngineClaims, AWalkWhoseClaimWasTakenOverIsUndone) {
  waitingInstance();
  sql("lock tables WF_INSTANCE_LOG write");
  const int pid = startEngine({"P", "1", "a"});
  EXPECT_TRUE(allHeldIn({pid}, "insert into WF_INSTANCE_LOG")) << "the engine ended early";
  corpSql("update `" + wf_ +
          "`.WF_INSTANCE set CLAIM_OWNER = 'engine@other:2:2', CLAIM_EXPIRES = utc_timestamp() "
          "+ interval 60 second");
  sql("unlock tables");
  EXPECT_EQ(wait(pid).status, 0);
  EXPECT_EQ(status("P", 1), "PND");
  EXPECT_EQ(logRows(), 0) << "the walk's rows went with its rollback";
  EXPECT_EQ(instanceOwner(), "engine@other:2:2");
  EXPECT_EQ(systemLog(), std::vector<std::string>{"Instance 1 of process P was taken over by "
                                                  "another engine; this run's walk is undone."});
}

// Edge rows whose instance row is gone (no claim can be written there): reported at
// once, even by a run that would wait for a claim, and nothing is walked.
TEST_F(EngineClaims, EdgesWithoutAnInstanceRowAreReportedNotWalked) {
  waitingInstance();
  sql("delete from WF_INSTANCE");
  startedBy(kAgentRunReply);
  engine({"P", "1", "a"});
  EXPECT_EQ(logRows(), 0);
  EXPECT_EQ(one("select count(*) from WF_SYSTEM_LOG where LOG_MESSAGE like '%but no instance row'"),
            "1");
}

// A run of the pending scan that gets the instance after another engine completed it
// leaves it complete; a run started otherwise reopens it, as ever.
TEST_F(EngineClaims, APendingScanRunDoesNotReopenACompletedInstance) {
  engine({"P", "0", "a"});
  ASSERT_EQ(status("P", 1), "CMP");
  startedBy(kAgentRunPending);
  engine({"P", "1", "a"});
  unsetenv(kAgentRunEnv);
  EXPECT_EQ(status("P", 1), "CMP");
  engine({"P", "1", "a"});
  EXPECT_EQ(status("P", 1), "PND");
}

TEST_F(EngineClaims, AnExpiredClaimIsTakenOver) {
  waitingInstance();
  instanceClaim("engine@dead:1:1", -5);
  engine({"P", "1", "a"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(logRows(), 2);
  EXPECT_EQ(instanceOwner(), "-");
}

// A request's engine (its claim is the agent's business) waits while another engine
// walks the instance it names; a run started by hand gives way at once (above).
TEST_F(EngineClaims, ARequestWaitsWhileAnotherEngineWalksItsInstance) {
  waitingInstance();
  instanceClaim("engine@dead:1:1", 2);
  startedBy(kAgentRunRequest);
  put(requestEnvironment({"P", "1", "a", "request-1", "agent@here:1:1"}));
  platform::WordPipe word;
  const int pid = startEngine({"P", "1", "a"}, word.readEnd());
  word.closeReadEnd();
  word.say('y');
  EXPECT_EQ(wait(pid).status, 0);
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(instanceOwner(), "-");
}

// An engine started for a request acts only once the request has left the interface
// table: the agent's word says it deleted it ("y") or found it gone ("n"); without a
// word (the agent ended, or its delete failed) the engine takes the agent's claim over
// and deletes the request itself, NULL matching NULL, and acts when that worked; when
// another agent has taken the claim over by then, it leaves the request to that one.
TEST_F(EngineClaims, ARequestRunActsOnceItsRequestHasLeftTheTable) {
  for (const auto& [id, val] : {std::pair{"INTERFACETABLE", "REQ"},
                                {"PARMPROCESS", "PROC"},
                                {"PARMINSTANCE", "INST"},
                                {"PARMCUSTOM", "CUSTOM"}}) {
    sql(std::string("update WF_SETTINGS set VAL = '") + val + "' where IDENTIFIER = '" + id + "'");
  }
  corpSql("create table REQ (PROC varchar(90) null, INST varchar(20) null, CUSTOM varchar(200))");
  const std::string agent = "agent@here:1:1";
  const std::string request = requestEnvironment({"P", "0", std::nullopt, "request-1", agent});
  const struct {
    const char* word;  // "": the agent ends without one
    std::string request;
    const char* table;
    std::string claimedBy;  // the request's claim when the engine starts
    bool acts;
    const char* left;      // REQ rows afterwards
    std::string claimNow;  // the claim's owner afterwards ("-": none; "engine": the run)
    const char* report;    // in the system log
  } cases[] = {
      // The agent deleted it (its delete is not run here).
      {"y", request, "REQ", agent, true, "1", agent, ""},
      {"n", request, "REQ", agent, false, "1", agent, ""},
      {"", request, "REQ", agent, true, "0", "engine", ""},
      {"", request, "REQ", "agent@other:2:2", false, "1", "agent@other:2:2", ""},
      {"", request, "NOSUCH", agent, false, "1", "-", "could not delete it either"},
      {"", "VLT_REQUEST=x50:x30:-:x00", "REQ", agent, false, "1", agent, "malformed"},
      {"", "VLT_REQUEST=P:0:-:x61:x61", "REQ", agent, false, "1", agent, "malformed"},
      {"", "VLT_REQUEST=x50:x30:-:x:x61", "REQ", agent, false, "1", agent, "malformed"},
      {"", "VLT_REQUEST=x50:x30:-:x61:-", "REQ", agent, false, "1", agent, "malformed"},
      {"", "VLT_REQUEST=x50:x30:-:x61:x61:", "REQ", agent, false, "1", agent, "malformed"},
  };
  startedBy(kAgentRunRequest);
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("word \"") + c.word + "\", " + c.request + ", " + c.table);
    sql("delete from WF_SYSTEM_LOG");
    sql(std::string("update WF_SETTINGS set VAL = '") + c.table +
        "' where IDENTIFIER = 'INTERFACETABLE'");
    corpSql("delete from REQ");
    corpSql("insert into REQ values ('P', '0', NULL)");
    sql("delete from WF_CLAIM");
    claimRow("REQ", "request-1", c.claimedBy, 30, "FIN");
    put(c.request);
    int pid = 0;
    {
      platform::WordPipe word;
      pid = startEngine({"P", "0", "a"}, word.readEnd());
      word.closeReadEnd();
      if (*c.word) word.say(*c.word);
    }
    EXPECT_EQ(wait(pid).status, 0);
    if (c.acts) ++made;
    EXPECT_EQ(one("select count(*) from WF_INSTANCE where STATUS = 'CMP'"), std::to_string(made));
    EXPECT_EQ(one("select count(*) from `" + corp_ + "`.REQ"), c.left);
    const std::string owner = one("select coalesce(max(OWNER), '-') from WF_CLAIM");
    if (c.claimNow == "engine") {
      EXPECT_EQ(owner.rfind("engine@", 0), 0u) << owner << ": taken over by the engine";
    } else {
      EXPECT_EQ(owner, c.claimNow);
    }
    const std::vector<std::string> log = systemLog();
    if (*c.report) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(c.report), std::string::npos) << log[0];
    } else {
      EXPECT_EQ(log, std::vector<std::string>());
    }
  }
}

TEST_F(EngineClaims, AReplyHandedOverIsFinishedWhenItsInstanceResumes) {
  waitingInstance();
  claimRow("MSG", "<r1@corp>", "agent@here:1:1", 60);
  handOver("MSG", "<r1@corp>", "agent@here:1:1");
  engine({"P", "1", "Yes"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(one("select STATE from WF_CLAIM where KIND = 'MSG'"), "FIN");
  EXPECT_EQ(instanceOwner(), "-");
}

TEST_F(EngineClaims, AReplyWaitsWhileAnotherEngineWalksItsInstance) {
  waitingInstance();
  // Held by an engine that died: the run waits until it expires, then acts.
  instanceClaim("engine@dead:1:1", 2);
  claimRow("MSG", "<r1@corp>", "agent@here:1:1", 60);
  handOver("MSG", "<r1@corp>", "agent@here:1:1");
  engine({"P", "1", "Yes"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(one("select STATE from WF_CLAIM where KIND = 'MSG'"), "FIN");
}

// A reply hands over two claims, its Message-ID's and its answer's: both finish when the
// instance resumes, or neither (the run then gives both back and acts on nothing).
TEST_F(EngineClaims, AReplysTwoClaimsFinishTogetherOrNotAtAll) {
  waitingInstance();
  claimRow("MSG", "<r1@corp>", "agent@here:1:1#c1", 60);
  claimRow("ANS", "sha256:a1", "agent@here:1:1#c1", 60);
  handOver("MSG", "<r1@corp>", "agent@here:1:1#c1", "ANS", "sha256:a1");
  engine({"P", "1", "Yes"});
  EXPECT_EQ(status("P", 1), "CMP");
  EXPECT_EQ(one("select group_concat(KIND, STATE order by KIND) from WF_CLAIM"), "ANSFIN,MSGFIN");

  // The answer's claim was taken over by another agent: the message's is not finished
  // but given back, and the instance waiting for the answer keeps waiting (a pending
  // instance would be walked by the pending scan without the answer), unclaimed.
  sql("delete from WF_CLAIM");
  sql("update WF_INSTANCE set STATUS = 'HLD'");
  sql("update WF_INSTANCE_NODE set NODE_STATUS = case NODE when 'S' then 'PND' else 'INI' end");
  const int rows = logRows();
  claimRow("MSG", "<r2@corp>", "agent@here:1:1#c2", 60);
  claimRow("ANS", "sha256:a2", "agent@other:2:2#c9", 60);
  handOver("MSG", "<r2@corp>", "agent@here:1:1#c2", "ANS", "sha256:a2");
  engine({"P", "1", "Yes"});
  EXPECT_EQ(status("P", 1), "HLD");
  EXPECT_EQ(logRows(), rows) << "no node ran";
  EXPECT_EQ(one("select group_concat(KIND, STATE, OWNER) from WF_CLAIM"),
            "ANSRUNagent@other:2:2#c9");
  EXPECT_EQ(instanceOwner(), "-");
}

TEST_F(EngineClaims, AMalformedHandOverIsRefused) {
  const struct {
    const char *key, *owner;
  } cases[] = {
      {"7", "61"},   // an odd number of digits
      {"zz", "61"},  // not hex
      {"", "61"},    // no key
      {"61", ""},    // no owner
      {"6A", "61"},  // upper case is not what the agent writes
  };
  for (const auto& c : cases) {
    setenv(kHandoverKind, "REQ", 1);
    setenv(kHandoverKey, c.key, 1);
    setenv(kHandoverOwner, c.owner, 1);
    engine({"P", "0", "a"});
  }
  // A second claim: its key as strict as the first's, its kind as short.
  const struct {
    const char *kind, *key;
  } also[] = {{"ANS", ""}, {"ANS", "7"}, {"ANS", "6A"}, {"ANSWERSANSWERSANS", "61"}};
  setenv(kHandoverKey, "61", 1);
  setenv(kHandoverOwner, "61", 1);
  for (const auto& c : also) {
    setenv(kHandoverAlsoKind, c.kind, 1);
    setenv(kHandoverAlsoKey, c.key, 1);
    engine({"P", "0", "a"});
  }
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "0");
  EXPECT_EQ(one("select count(*) from WF_SYSTEM_LOG where LOG_MESSAGE like '%hand%over%'"),
            std::to_string(std::size(cases) + std::size(also)));
}

}  // namespace
}  // namespace vlt::engine::test
