// The mail intake's rules against the private MariaDB and real engines, with the
// in-memory mailbox (memorymailbox.h), which can fail on request and records what the
// agent asked for; everything the agent decides about a reply is tested here. The same
// path through the real SMTP and POP3 servers: realmail_test.cpp.
#include <algorithm>
#include <cctype>

#include "agent_fixture.h"
#include "program.h"
#include "uEncrypt.h"

namespace vlt::agent::test {
namespace {

using Args = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

const std::string kMia = "mia@corp.example";

class Mail : public AgentTest {
 protected:
  // Instance `n` of Q waiting for a reply, whose e-mail went to Mia (To) and Lee (Cc).
  void waiting(int n, const std::string& process = "Q") {
    sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values ('" +
        process + "'," + std::to_string(n) + ",'','HLD',now())");
    sql("insert into WF_INSTANCE_LOG (PROCESS,INSTANCE,NODE,COMPLETED,EMAIL_TO,EMAIL_CC) values "
        "('" +
        process + "'," + std::to_string(n) +
        ",'Email1',now(),'Mia Manager <mia@corp.example>','lee@corp.example;')");
  }
};

// The approval round trip from the reply on: instance 1 waits at its decision (held,
// the decision's edges pending) and its e-mail is in its log as the Email node writes
// it. The reply "Yes" from the approver resumes it through the real engine, the decision
// follows its Yes branch, and the reply is deleted.
TEST_F(Mail, AnApprovalByReplyResumesTheInstance) {
  process("Expense", "ANSWER;", "S", 1);
  node("Expense", "S", "Message");
  node("Expense", "D", "Decision", "parameter.4:Approved=Yes;Rejected=No;");
  node("Expense", "Approved", "Message", "", "Y");
  node("Expense", "Rejected", "Message", "", "Y");
  edge("Expense", "S", "D");
  edge("Expense", "D", "Approved");
  edge("Expense", "D", "Rejected");
  edge("Expense", "Approved", "");
  edge("Expense", "Rejected", "");
  sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values "
      "('Expense',1,'pending ','HLD',now())");
  sql("insert into WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,NEXT_NODE,VAL) values "
      "('Expense',1,'S','CMP','D',''),('Expense',1,'D','PND','Approved',''),"
      "('Expense',1,'D','PND','Rejected',''),('Expense',1,'Approved','INI','',''),"
      "('Expense',1,'Rejected','INI','','')");
  sql("insert into WF_INSTANCE_LOG (PROCESS,INSTANCE,NODE,COMPLETED,EMAIL_TO) values "
      "('Expense',1,'S',now(),'Mia Manager <mia@corp.example>')");
  mailbox_.messages = {reply("Mia@Corp.Example", "Yes", tag("Expense", 1), "<r1@corp>")};
  startAgent();
  tick();
  EXPECT_EQ(mailbox_.transcript,
            (Lines{"open 127.0.0.1 agent s3cret", "count", "fetch 1", "dele 1", "quit"}));
  EXPECT_TRUE(mailbox_.messages.empty());
  EXPECT_EQ(status("Expense", 1), "CMP");
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Approved'"), 1);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Rejected'"), 0);
  EXPECT_EQ(log_.lines, Lines{});
}

TEST_F(Mail, TheFirstLineIsOneArgumentWhateverItHolds) {
  waiting(1);
  waiting(2);
  mailbox_.messages = {reply(kMia, "Yes, approved \"fully\"; $(id)", tag("Q", 1)),
                       reply(kMia, "", tag("Q", 2))};
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(),
            (Args{{wf_, "Q", "1", "Yes, approved \"fully\"; $(id)"}, {wf_, "Q", "2", ""}}));
  EXPECT_TRUE(mailbox_.messages.empty());
}

TEST_F(Mail, OnlyTheFirstTagCounts) {
  waiting(1);
  waiting(2);
  ReceivedMessage two = reply(kMia, "No", tag("Q", 2));
  two.bodyText += "> > " + tag("Q", 1) + "\r\n";
  mailbox_.messages = {two};
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "2", "No"}}));
}

TEST_F(Mail, RepliesThatAreNotForThisAgentStay) {
  waiting(1);
  const std::string upperProfile = [&] {
    std::string s = wf_;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  mailbox_.messages = {
      {kMia, "<a>", "Yes\r\nno tag here\r\n", {}, {}},
      reply(kMia, "Yes", "vlt:!!not-a-tag"),
      reply(kMia, "Yes", "vlt:"),
      reply(kMia, "Yes", "vlt:" + vlt::scramble(wf_ + "\\Q")),  // one "\" only
      reply(kMia, "Yes", tag("Q", 1, "otherprofile")),
      reply(kMia, "Yes", tag("Q", 1, upperProfile)),
      reply(kMia, "Yes", tag("Q", 99)),  // no such instance
      reply(kMia, "Yes", tag("Nope", 1)),
      {kMia, "<b>", "", {}, {}},
  };
  const auto before = mailbox_.firstLines();
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), Args{});
  EXPECT_EQ(mailbox_.firstLines(), before);
  EXPECT_EQ(mailbox_.transcript.back(), "quit");
  EXPECT_EQ(std::count(mailbox_.transcript.begin(), mailbox_.transcript.end(), "count"), 1);
  EXPECT_EQ(log_.lines, Lines{}) << "other agents' replies are no error";
}

TEST_F(Mail, AForeignSenderStaysAndIsReportedOncePerRun) {
  waiting(1);
  waiting(2);
  waiting(3);
  mailbox_.messages = {reply("mallory@evil.example", "Yes", tag("Q", 1), "<m1@evil>"),
                       reply("", "Yes", tag("Q", 2), "<m2@evil>")};
  startAgent(true);
  tick();
  tick();
  EXPECT_EQ(recorded(), Args{});
  EXPECT_EQ(mailbox_.messages.size(), 2u);
  EXPECT_EQ(log_.count("from \"mallory@evil.example\" stays in the mailbox"), 1);
  EXPECT_EQ(log_.count("from \"\" stays in the mailbox"), 1);
  // A Cc recipient may answer; the check can be switched off for sites that need it.
  mailbox_.messages.push_back(reply("LEE@corp.example", "Yes", tag("Q", 3)));
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "3", "Yes"}}));
  setting("REPLYSENDERCHECK", "OFF");
  tick();
  EXPECT_TRUE(mailbox_.messages.empty());
  EXPECT_EQ(recorded(),
            (Args{{wf_, "Q", "1", "Yes"}, {wf_, "Q", "2", "Yes"}, {wf_, "Q", "3", "Yes"}}));
}

// vltagent --rotate-reply-key: tags signed with the key in use stay valid after one
// rotation and stop counting after the next; no key is ever printed.
TEST_F(Mail, RotatingTheReplyKey) {
  for (int n : {1, 2, 3}) waiting(n);
  const std::string first = tag("Q", 1), second = tag("Q", 2);
  const std::string stored = one("select VAL from WF_SETTINGS where IDENTIFIER = 'REPLYKEY'");
  const auto rotate = [&] {
    const auto run =
        vlt::test::runProgram({agentTestProgram(), "--rotate-reply-key", wf_}, "", {}, scratch_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("A new reply key signs"), std::string::npos);
    EXPECT_EQ((run.out + run.err).find(stored), std::string::npos);
  };
  rotate();
  EXPECT_EQ(one("select VAL from WF_SETTINGS where IDENTIFIER = 'REPLYKEYPREV'"), stored);
  mailbox_.messages = {reply(kMia, "Yes", first)};
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "1", "Yes"}}));
  const std::string third = tag("Q", 3);  // under the new key
  rotate();
  mailbox_.messages = {reply(kMia, "No", second, "<r2@corp>"), reply(kMia, "No", third)};
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "1", "Yes"}, {wf_, "Q", "3", "No"}}));
  EXPECT_EQ(mailbox_.messages.size(), 1u);
  EXPECT_EQ(log_.count("process Q, instance 2 stays in the mailbox: its tag is not genuine"), 1);
  const auto missing = [&] {
    sql("delete from WF_SETTINGS where IDENTIFIER = 'REPLYKEYPREV'");
    return vlt::test::runProgram({agentTestProgram(), "--rotate-reply-key", wf_}, "", {}, scratch_);
  }();
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("INTEGRATIONS/REPLYKEYPREV is missing"), std::string::npos);
}

TEST_F(Mail, RefusedMessagesAreSkipped) {
  waiting(1);
  waiting(2);
  mailbox_.messages = {reply(kMia, "Yes", tag("Q", 1)), reply(kMia, "No", tag("Q", 2))};
  mailbox_.refused = {1};
  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "2", "No"}}));
  EXPECT_EQ(mailbox_.firstLines(), Lines{"Yes"});
}

// A session that breaks part-way is closed without QUIT: its marks are dropped, so the
// server keeps every message, and the next tick opens a fresh session.
TEST_F(Mail, ASessionThatFailsPartWayKeepsEveryMessage) {
  waiting(1);
  waiting(2);
  mailbox_.messages = {reply(kMia, "Yes", tag("Q", 1)), reply(kMia, "No", tag("Q", 2))};
  mailbox_.brokenAtFetch = 2;
  startAgent(true);
  tick();
  EXPECT_EQ(mailbox_.transcript, (Lines{"open 127.0.0.1 agent s3cret", "count", "fetch 1", "dele 1",
                                        "fetch 2", "drop"}));
  EXPECT_EQ(mailbox_.messages.size(), 2u);
  EXPECT_EQ(log_.count("connection reset by peer [0]"), 1);
  // The engine started for the first reply has acted on it (a real engine finishes the
  // claim it was handed): the next tick only deletes that reply.
  sql("update WF_CLAIM set STATE = 'FIN' where KIND = 'MSG'");
  mailbox_.brokenAtFetch = 0;
  mailbox_.brokenAtMark = 1;
  mailbox_.transcript.clear();
  tick();
  EXPECT_EQ(mailbox_.transcript,
            (Lines{"open 127.0.0.1 agent s3cret", "count", "fetch 1", "dele 1", "drop"}));
  EXPECT_EQ(mailbox_.messages.size(), 2u);
}

// Agents reading one mailbox: a reply another agent has claimed is left alone; the copy
// another agent acted on (its claim finished for that copy) is only deleted; another
// copy of a message that acted (a replay) stays and is reported once.
TEST_F(Mail, AReplyAnotherAgentActsOnIsLeftOrOnlyDeleted) {
  waiting(1);
  waiting(2);
  waiting(3);
  mailbox_.messages = {reply(kMia, "Yes", tag("Q", 1), "<held@corp>"),
                       reply(kMia, "No", tag("Q", 2), "<done@corp>"),
                       reply(kMia, "No", tag("Q", 3), "<again@corp>")};
  const std::string mailbox = "127.0.0.1\nagent";
  sql("insert into WF_CLAIM (KIND, CLAIM_KEY, OWNER, EXPIRES, STATE) values "
      "('MSG','<held@corp>','agent@other:1:1', utc_timestamp() + interval 60 second,'RUN'),"
      "('MSG','<done@corp>','" +
      replyClaimOwner("agent@other:1:1", mailbox, "uid2") +
      "', utc_timestamp() - interval 60 second,'FIN'),"
      "('MSG','<again@corp>','" +
      replyClaimOwner("agent@other:1:1", mailbox, "uid0") +
      "', utc_timestamp() - interval 60 second,'FIN')");
  startAgent(true);
  tick();
  tick();
  EXPECT_EQ(recorded(), Args{});
  EXPECT_EQ(
      mailbox_.transcript,
      (Lines{"open 127.0.0.1 agent s3cret", "count", "fetch 1", "fetch 2", "dele 2", "fetch 3",
             "quit", "open 127.0.0.1 agent s3cret", "count", "fetch 1", "fetch 2", "quit"}));
  EXPECT_EQ(mailbox_.firstLines(), (Lines{"Yes", "No"}));
  EXPECT_EQ(log_.count("A reply from \"mia@corp.example\" with the Message-ID <again@corp> "
                       "stays in the mailbox: the same message has already acted. [4]"),
            1);
  EXPECT_EQ(log_.lines.size(), 1u) << ::testing::PrintToString(log_.lines);
}

TEST_F(Mail, ALogInFailureIsReportedAndTheNextTickTriesAgain) {
  mailbox_.openError = "-ERR authentication failed";
  startAgent(true);
  tick();
  EXPECT_EQ(log_.count("-ERR authentication failed [0]"), 1);
  mailbox_.openError.clear();
  tick();
  EXPECT_EQ(mailbox_.transcript.back(), "quit");
}

}  // namespace
}  // namespace vlt::agent::test
