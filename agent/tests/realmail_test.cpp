// The mail intake through the real servers: the engine's Email node sends the approval
// request over SMTP, the approver's reply travels over SMTP to the agent's mailbox, and
// the agent reads it with the POP3 client (STLS, verified certificate). The rules
// themselves are covered with the in-memory mailbox (mail_test.cpp); here, what the
// real messages and the real server add.
#include <algorithm>
#include <cctype>

#include "message.h"
#include "popmailbox.h"
#include "reader.h"
#include "realmail_fixture.h"
#include "replies.h"
#include "smtp.h"
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::agent::test {
namespace {

using Args = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

class RealMail : public RealMailAgentTest {
 protected:
  // Sends a reply to the agent's mailbox as a mail client would write it.
  void sendReply(const std::string& from, const std::string& subject, const std::string& body) {
    mail::BuiltMessage built;
    std::string error;
    ASSERT_TRUE(mail::buildMessage({from, addr("agent"), "", subject, "text/plain", body, ""},
                                   built, error))
        << error;
    mail::SmtpSettings smtp;
    smtp.host = server().host;
    smtp.port = std::to_string(server().smtpPort);
    ASSERT_EQ(mail::sendMessage(smtp, built.envelopeFrom, built.recipients, built.text), "");
  }

  // The subjects of what the agent's mailbox holds, sorted.
  Lines agentBox(size_t atLeast) {
    Lines subjects;
    for (const auto& m : vlt::test::mailboxMessages("agent", atLeast)) {
      subjects.push_back(vlt::test::headerOf(m, "Subject"));
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }
};

// The approval round trip: the Email node asks the approver, who answers "Yes" above the
// quoted request; the next tick resumes the instance, its decision follows the Yes
// branch, and the reply is gone from the agent's mailbox.
TEST_F(RealMail, AnApprovalRoundTrip) {
  sql("insert into WF_EMAIL_HDR values ('ASK', 'n', 'Expense waits', "
      "'Please approve.\\r\\nReply Yes or No on the first line.', 'text/plain')");
  // Before any reply the answer is "asked": the decision routes to Wait, which leads
  // back into the completed decision, so the run stops there with the decision re-armed.
  process("Expense", "ANSWER;", "Ask", 1);
  node("Expense", "Ask", "Email", "ASK:Approver <" + addr("approver") + ">;;");
  node("Expense", "D", "Decision", "parameter.4:Approved=Yes;Rejected=No;Wait=asked;");
  node("Expense", "Approved", "Message", "", "Y");
  node("Expense", "Rejected", "Message", "", "Y");
  node("Expense", "Wait", "Message");
  edge("Expense", "Ask", "D");
  edge("Expense", "D", "Approved");
  edge("Expense", "D", "Rejected");
  edge("Expense", "D", "Wait");
  edge("Expense", "Approved", "");
  edge("Expense", "Rejected", "");
  edge("Expense", "Wait", "D");
  engine({"Expense", "0", "asked"});
  ASSERT_EQ(status("Expense", 1), "HLD");
  ASSERT_EQ(edges("Expense", 1),
            (Lines{"Approved>=INI", "Ask>D=CMP", "D>Approved=PND", "D>Rejected=PND", "D>Wait=PND",
                   "Rejected>=INI", "Wait>D=CMP"}));

  const auto asked = vlt::test::mailboxMessages("approver", 1);
  ASSERT_EQ(asked.size(), 1u);
  const auto request = mail::readMessage(asked[0]);
  ASSERT_TRUE(request);
  std::string quoted;
  for (const std::string& line : bodyLines(request->bodyText)) quoted += "> " + line + "\n";
  sendReply("Ann Approver <" + addr("approver") + ">", "Re: Expense waits",
            "Yes\n\nOn Monday, Veltara wrote:\n" + quoted);
  ASSERT_EQ(agentBox(1), Lines{"Re: Expense waits"});

  startAgent();
  tick();
  EXPECT_EQ(status("Expense", 1), "CMP");
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Approved'"), 1);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Rejected'"), 0);
  EXPECT_EQ(agentBox(0), Lines{});
  EXPECT_EQ(log_.lines, Lines{});
}

// An approval waiting past its 2-hour metric: at the next tick the handling node sends
// the approver a reminder, once however many ticks follow; the waiting decision is left
// as it was, so the approver's reply still completes the instance.
TEST_F(RealMail, AMissedApprovalTargetSendsOneReminder) {
  sql("insert into WF_EMAIL_HDR values ('ASK', 'n', 'Expense waits', "
      "'Please approve.\\r\\nReply Yes or No on the first line.', 'text/plain')");
  sql("insert into WF_EMAIL_HDR values ('REMIND', 'n', 'Reminder: expense waits', "
      "'The expense still waits for your answer.', 'text/plain')");
  process("Expense", "ANSWER;", "Ask", 1);
  node("Expense", "Ask", "Email", "ASK:Approver <" + addr("approver") + ">;;");
  node("Expense", "D", "Decision", "parameter.4:Approved=Yes;Rejected=No;Wait=asked;");
  node("Expense", "Approved", "Message", "", "Y");
  node("Expense", "Rejected", "Message", "", "Y");
  node("Expense", "Wait", "Message");
  node("Expense", "Remind", "Email", "REMIND:Approver <" + addr("approver") + ">;;");
  for (const char* next : {"Approved", "Rejected", "Wait"}) edge("Expense", "D", next);
  edge("Expense", "Ask", "D");
  edge("Expense", "Approved", "");
  edge("Expense", "Rejected", "");
  edge("Expense", "Wait", "D");
  edge("Expense", "Remind", "");
  sql("insert into WF_PROCESS_METRIC values ('Expense','Ask','D','answer',2,'Remind')");
  engine({"Expense", "0", "asked"});
  ASSERT_EQ(status("Expense", 1), "HLD");
  const Lines waiting = edges("Expense", 1);
  const auto asked = vlt::test::mailboxMessages("approver", 1);
  ASSERT_EQ(asked.size(), 1u);

  startAgent();
  tick();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Remind'"), 0);
  sql("update WF_INSTANCE_NODE set COMPLETED = now() - interval 3 hour where NODE = 'Ask'");
  tick();
  const auto both = vlt::test::mailboxMessages("approver", 2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(vlt::test::headerOf(both[1], "Subject"), "Reminder: expense waits");
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Remind'"), 1);
  EXPECT_EQ(status("Expense", 1), "HLD");
  Lines afterReminder = waiting;
  std::replace(afterReminder.begin(), afterReminder.end(), std::string("Remind>=INI"),
               std::string("Remind>=CMP"));
  EXPECT_EQ(edges("Expense", 1), afterReminder);

  const auto request = mail::readMessage(asked[0]);
  ASSERT_TRUE(request);
  std::string quoted;
  for (const std::string& line : bodyLines(request->bodyText)) quoted += "> " + line + "\n";
  sendReply("Ann Approver <" + addr("approver") + ">", "Re: Expense waits",
            "Yes\n\nOn Monday, Veltara wrote:\n" + quoted);
  ASSERT_EQ(agentBox(1), Lines{"Re: Expense waits"});
  tick();
  EXPECT_EQ(status("Expense", 1), "CMP");
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Approved'"), 1);
  tick();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Remind'"), 1);
  EXPECT_EQ(vlt::test::mailboxMessages("approver", 2).size(), 2u);
  EXPECT_EQ(log_.lines, Lines{});
}

// Replies the agent must leave alone stay on the server through the real session (read,
// not deleted, QUIT); a reply with an empty first line resumes its instance with an
// empty answer; a foreign sender is reported once.
TEST_F(RealMail, RepliesThatStayAndAnEmptyAnswer) {
  for (int n : {1, 2}) {
    sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values ('Q'," +
        std::to_string(n) + ",'','HLD',now())");
    sql("insert into WF_INSTANCE_LOG (PROCESS,INSTANCE,NODE,COMPLETED,EMAIL_TO) values ('Q'," +
        std::to_string(n) + ",'Email1',now(),'Ann <" + addr("approver") + ">')");
  }
  std::string upper = wf_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string approver = addr("approver");
  const struct {
    std::string subject, from, body;
  } replies[] = {
      {"no tag", approver, "Yes\nno tag here\n"},
      {"malformed tag", approver, "Yes\n> vlt:!!not-a-tag\n"},
      {"another profile", approver, "Yes\n> " + tag("Q", 1, "otherprofile") + "\n"},
      {"profile in other case", approver, "Yes\n> " + tag("Q", 1, upper) + "\n"},
      {"unknown instance", approver, "Yes\n> " + tag("Q", 99) + "\n"},
      {"foreign sender", addr("clerk"), "Yes\n> " + tag("Q", 1) + "\n"},
      {"empty first line", approver, "\n> " + tag("Q", 2) + "\n"},
  };
  for (const auto& r : replies) sendReply(r.from, r.subject, r.body);
  ASSERT_EQ(agentBox(std::size(replies)).size(), std::size(replies));

  startAgent(true);
  tick();
  EXPECT_EQ(recorded(), (Args{{wf_, "Q", "2", ""}}));
  EXPECT_EQ(agentBox(0), (Lines{"another profile", "foreign sender", "malformed tag", "no tag",
                                "profile in other case", "unknown instance"}));
  tick();
  EXPECT_EQ(log_.count("from \"" + addr("clerk") + "\" stays in the mailbox"), 1);
  EXPECT_EQ(log_.lines.size(), 1u) << ::testing::PrintToString(log_.lines);
}

}  // namespace
}  // namespace vlt::agent::test

namespace vlt::agent::test {
namespace {

// The account as the settings hold it: what opens a session and what is refused, and why.
TEST(Pop3Mailbox, OpensFromTheSettingsOrSaysWhyNot) {
  if (!server().available()) GTEST_SKIP() << "no mail servers (./run servers up)";
  const std::string host = server().host + ":" + std::to_string(server().pop3Port);
  const std::string password = server().password("agent");
  const struct {
    MailboxAccount account;
    std::string error;  // "" when it opens
  } cases[] = {
      {{host, "agent", password, "", ""}, ""},
      {{host, "agent", password, "try", server().caFile}, ""},
      {{host, "agent", password, "ON", ""}, "unable to get local issuer certificate"},
      {{host, "agent", password, "ON", server().caFile}, ""},
      {{"", "agent", password, "", ""}, "The POP3 host \"\" is not"},
      {{server().host + ":0", "agent", password, "", ""}, "is not a host name or host:port"},
      {{server().host + ":pop", "agent", password, "", ""}, "is not a host name or host:port"},
      {{host, "agent", password, "maybe", ""},
       "The POP3 TLS setting \"maybe\" is not OFF, TRY or ON"},
      {{host, "agent", "wrong", "", ""}, "-ERR"},
      {{host, "agent", password, "ON", "/nonexistent/ca.pem"}, "certificate"},
  };
  for (const auto& c : cases) {
    Pop3Mailbox box;
    std::unique_ptr<MailboxSession> session;
    const Status s = box.open(c.account, &session);
    SCOPED_TRACE(c.account.host + " tls=" + c.account.tls + " ca=" + c.account.caFile);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.message();
      int count = -1;
      EXPECT_TRUE(session->count(&count).ok());
      EXPECT_GE(count, 0);
      EXPECT_TRUE(session->commit().ok());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_EQ(session, nullptr);
      EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
      EXPECT_EQ(s.message().find(password), std::string::npos) << "the password is never shown";
    }
  }
}

}  // namespace
}  // namespace vlt::agent::test
