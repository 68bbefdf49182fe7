// Replies with signed tags, as people and attackers write them, through the real SMTP
// and POP3 servers, the real agent and the real engine. The engine sends each approval
// request; each row of the tables is one reply and says what happens to its instance,
// to the mail (stays or deleted) and in the log.
#include <algorithm>
#include <functional>
#include <map>

#include "popmailbox.h"
#include "reader.h"
#include "realmail_fixture.h"
#include "replies.h"
#include "smtp.h"
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::agent::test {
namespace {

using Lines = std::vector<std::string>;

// An approval request as the engine sent it.
struct Request {
  std::string messageId;
  std::string tag;   // "vlt:..." as the body holds it
  std::string body;  // the text as the reader gives it
};

class ReplyTags : public RealMailAgentTest {
 protected:
  // `name` asks the approver by e-mail and waits at its decision: "Yes" completes it
  // through Approved, "No" through Rejected; any other answer takes Wait, which leads
  // back to the decision (`again` false: the demo's wait loop) or to the e-mail, which
  // goes out anew (true).
  void approvalProcess(const std::string& name, bool again = false,
                       const std::string& templateId = "ASK",
                       const std::string& parms = "ANSWER;") {
    process(name, parms, "Ask", 1);
    node(name, "Ask", "Email", templateId + ":Approver <" + addr("approver") + ">;;");
    node(name, "D", "Decision", "function.MEANING(4):Approved=approve;Rejected=reject;Wait=;");
    node(name, "Approved", "Message", "", "Y");
    node(name, "Rejected", "Message", "", "Y");
    node(name, "Wait", "Message");
    edge(name, "Ask", "D");
    edge(name, "D", "Approved");
    edge(name, "D", "Rejected");
    edge(name, "D", "Wait");
    edge(name, "Approved", "");
    edge(name, "Rejected", "");
    edge(name, "Wait", again ? "Ask" : "D");
  }

  void SetUpProcesses() {
    sql("insert into WF_EMAIL_HDR values ('ASK', 'n', 'Expense waits', "
        "'Please approve.\\r\\nReply Yes or No on the first line.', 'text/plain')");
    corpSql("create table WORDS (WORD varchar(40), MEANING varchar(20))");
    corpSql("insert into WORDS values ('Yes', 'approve'), ('No', 'reject')");
    function("MEANING", "select MEANING from WORDS where WORD = :W");
  }

  // The requests in the approver's mailbox, by "process/instance/n" (n: the e-mail's
  // number among its node's, as recorded).
  std::map<std::string, Request> requests(size_t atLeast) {
    std::map<std::string, Request> out;
    // Only this test's engines' e-mails count: a mail of an earlier test that the server
    // could not deliver while that test's mailbox was emptied arrives on its retry. The
    // wait for the mailbox then asks for as many more as there were such strays.
    for (size_t want = atLeast, round = 0; round < 3; ++round) {
      out.clear();
      size_t strays = 0;
      for (const std::string& raw : vlt::test::mailboxMessages("approver", want)) {
        const auto m = mail::readMessage(raw);
        EXPECT_TRUE(m);
        if (!m) continue;
        if (count("select count(*) from WF_SENT_MAIL where MESSAGE_ID = '" + m->messageId + "'") ==
            0) {
          ++strays;
          continue;
        }
        const auto tags = findTags(m->bodyText);
        EXPECT_EQ(tags.size(), 1u);
        if (tags.empty()) continue;
        const auto parsed = parseReplyTag(tags[0].signedText);
        EXPECT_TRUE(parsed) << m->bodyText;
        if (!parsed) continue;
        const std::string who = parsed->tag.process + "/" + std::to_string(parsed->tag.instance);
        const std::string n =
            one("select SEQ from WF_SENT_MAIL where MESSAGE_ID = '" + m->messageId + "'");
        out[who + "/" + n] = Request{m->messageId, "vlt:" + tags[0].signedText, m->bodyText};
      }
      if (out.size() >= atLeast || strays == 0) break;
      want = atLeast + strays;
    }
    return out;
  }

  // A reply as a mail client writes it: `body` as given (CR LF line ends), with the
  // headers that name the e-mail it answers when `answers` is not empty.
  std::string reply(const std::string& id, const std::string& answers, const std::string& body,
                    const std::string& extraHeaders = "",
                    const std::string& contentType = "text/plain", const std::string& from = "") {
    std::string raw = "From: Ann Approver <" + (from.empty() ? addr("approver") : from) +
                      ">\r\nTo: " + addr("agent") + "\r\nSubject: " + id + "\r\nMessage-ID: <" +
                      id + "@approver.example>\r\n";
    if (!answers.empty()) {
      raw += "In-Reply-To: <" + answers + ">\r\nReferences: <" + answers + ">\r\n";
    }
    raw += extraHeaders + "MIME-Version: 1.0\r\nContent-Type: " + contentType +
           "; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
    return raw;
  }

  void send(const std::string& raw) {
    mail::SmtpSettings smtp;
    smtp.host = server().host;
    smtp.port = std::to_string(server().smtpPort);
    ASSERT_EQ(mail::sendMessage(smtp, addr("approver"), {addr("agent")}, raw), "");
  }

  // "Yes" above the request, quoted as clients do, with a header line above the quote.
  static std::string quoting(const std::string& first, const Request& r) {
    std::string out = first + "\r\n\r\nSent from my phone\r\n\r\nOn Monday, Veltara wrote:\r\n";
    for (const auto& line : bodyLines(r.body)) out += "> " + line + "\r\n";
    return out;
  }

  // The subjects of the replies that stayed in the agent's mailbox, sorted.
  Lines stayed(size_t atLeast) {
    Lines subjects;
    for (const auto& m : vlt::test::mailboxMessages("agent", atLeast)) {
      subjects.push_back(vlt::test::headerOf(m, "Subject"));
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }
};

// The reply rows of the table. Each names the request it answers and how.
TEST_F(ReplyTags, RepliesPeopleAndAttackersWrite) {
  SetUpProcesses();
  approvalProcess("Ask");
  approvalProcess("Again", true);
  for (int i = 1; i <= 9; ++i) engine({"Ask", "0", "asked"});
  engine({"Again", "0", "asked"});
  engine({"Again", "1", "Maybe"});  // decides nothing, asks again: a second e-mail
  auto r = requests(11);
  ASSERT_EQ(r.size(), 11u);
  ASSERT_EQ(status("Again", 1), "HLD");

  // Forged: the right form and fields, signed under a key that is not the repository's.
  ReplyKey otherKey{};
  ASSERT_TRUE(randomReplyKey(&otherKey));
  auto genuine = parseReplyTag(r["Ask/2/1"].tag.substr(4));
  ASSERT_TRUE(genuine);
  const std::string forged = "vlt:" + encodeReplyTag(genuine->tag, otherKey).value();
  // Wrapped: the tag line cut at 76 columns, each piece quoted.
  const std::string tag7 = r["Ask/7/1"].tag;
  const std::string wrapped = "> " + tag7.substr(0, 74) + "\r\n> " + tag7.substr(74) + "\r\n";
  // HTML only, quoted in a blockquote below a signature.
  std::string html =
      "<html><body><div dir=\"auto\">Yes</div><div>-- <br>Ann</div>"
      "<blockquote type=\"cite\">";
  for (const auto& line : bodyLines(r["Ask/8/1"].body)) html += line + "<br>\r\n";
  html += "</blockquote></body></html>\r\n";

  send(reply("genuine", r["Ask/1/1"].messageId, quoting("Yes", r["Ask/1/1"])));
  send(reply("forged", "", "Yes\r\n\r\n> " + forged + "\r\n"));
  // A reply to instance 3's e-mail that carries instance 4's tag.
  send(reply("another instance", r["Ask/3/1"].messageId, quoting("Yes", r["Ask/4/1"])));
  send(reply("older e-mail", r["Again/1/1"].messageId, quoting("Yes", r["Again/1/1"])));
  send(reply("expired", "", "Yes\r\n> " + tag("Ask", 5, "", "Ask", -60) + "\r\n"));
  send(reply("unsigned", "", "Yes\r\n> " + unsignedTag("Ask", 6) + "\r\n"));
  send(reply("wrapped", "", "Yes\r\n\r\nOn Monday, Veltara wrote:\r\n" + wrapped));
  send(reply("html only", r["Ask/8/1"].messageId, html, "", "text/html"));
  send(reply("no answer yet", r["Ask/9/1"].messageId, quoting("Maybe", r["Ask/9/1"])));
  ASSERT_EQ(stayed(9).size(), 9u);

  startAgent();
  tick();
  EXPECT_EQ(status("Ask", 1), "CMP");
  EXPECT_EQ(status("Ask", 2), "HLD");
  EXPECT_EQ(status("Ask", 3), "HLD");
  EXPECT_EQ(status("Ask", 4), "HLD");
  EXPECT_EQ(status("Again", 1), "HLD");
  EXPECT_EQ(status("Ask", 5), "HLD");
  EXPECT_EQ(status("Ask", 6), "HLD");
  EXPECT_EQ(status("Ask", 7), "CMP");
  EXPECT_EQ(status("Ask", 8), "CMP");
  EXPECT_EQ(status("Ask", 9), "HLD");  // acted, but decided nothing
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where PROCESS = 'Ask' and INSTANCE = 9 "
                  "and NODE = 'Wait'"),
            1);
  EXPECT_EQ(stayed(0),
            (Lines{"another instance", "expired", "forged", "older e-mail", "unsigned"}));
  EXPECT_EQ(log_.count("process Ask, instance 2 stays in the mailbox: its tag is not genuine"), 1);
  EXPECT_EQ(log_.count("instance 3 stays in the mailbox: it does not carry that e-mail's tag"), 1);
  EXPECT_EQ(log_.count("process Again, instance 1 stays in the mailbox: the instance has sent "
                       "a newer e-mail from node Ask since"),
            1);
  EXPECT_EQ(log_.count("process Ask, instance 5 stays in the mailbox: its tag expired at"), 1);
  EXPECT_EQ(log_.count("process Ask, instance 6 stays in the mailbox: its tag is of the older, "
                       "unsigned form"),
            1);
  EXPECT_EQ(log_.lines.size(), 5u) << ::testing::PrintToString(log_.lines);

  // A later tick reports nothing again; with unsigned tags switched on, the unsigned
  // reply acts; different answers to the e-mail whose first answer decided nothing still
  // act, until one decides. (After an answer that took Wait, the wait loop's next run
  // goes round it once more and re-arms the decision: that answer decides nothing
  // either.)
  setting("UNSIGNEDTAGS", "ON");
  send(reply("then no", r["Ask/9/1"].messageId, quoting("No", r["Ask/9/1"])));
  ASSERT_EQ(stayed(6).size(), 6u);
  tick();
  EXPECT_EQ(status("Ask", 6), "CMP");
  EXPECT_EQ(status("Ask", 9), "HLD");
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where PROCESS = 'Ask' and INSTANCE = 9 "
                  "and NODE = 'Wait'"),
            2);
  send(reply("then yes", r["Ask/9/1"].messageId, quoting("Yes", r["Ask/9/1"])));
  ASSERT_EQ(stayed(5).size(), 5u);
  tick();
  EXPECT_EQ(status("Ask", 9), "CMP");
  EXPECT_EQ(stayed(0), (Lines{"another instance", "expired", "forged", "older e-mail"}));
  EXPECT_EQ(log_.lines.size(), 5u) << ::testing::PrintToString(log_.lines);
}

// Sender authentication: with a trusted authserv-id set, only a reply whose
// Authentication-Results from that id say dkim=pass for the From domain (or dmarc=pass)
// acts; a failing result and a result from any other id leave it in the mailbox.
TEST_F(ReplyTags, AuthenticationResultsFromTheTrustedServer) {
  SetUpProcesses();
  approvalProcess("Ask");
  for (int i = 1; i <= 4; ++i) engine({"Ask", "0", "asked"});
  auto r = requests(4);
  ASSERT_EQ(r.size(), 4u);
  setting("AUTHSERVID", "mx.veltara.test");
  const std::string domain = server().domain;
  const auto ar = [](const std::string& value) {
    return "Authentication-Results: " + value + "\r\n";
  };
  send(reply("pass", r["Ask/1/1"].messageId, quoting("Yes", r["Ask/1/1"]),
             ar("mx.veltara.test; dkim=pass header.d=" + domain)));
  send(reply("fail", r["Ask/2/1"].messageId, quoting("Yes", r["Ask/2/1"]),
             ar("mx.veltara.test; dkim=fail header.d=" + domain)));
  send(reply("other id", r["Ask/3/1"].messageId, quoting("Yes", r["Ask/3/1"]),
             ar("evil.example; dkim=pass header.d=" + domain + "; dmarc=pass")));
  send(reply(
      "dmarc", r["Ask/4/1"].messageId, quoting("Yes", r["Ask/4/1"]),
      ar("evil.example; dkim=fail") + ar("mx.veltara.test; dmarc=pass header.from=" + domain)));
  ASSERT_EQ(stayed(4).size(), 4u);
  startAgent();
  tick();
  EXPECT_EQ(status("Ask", 1), "CMP");
  EXPECT_EQ(status("Ask", 2), "HLD");
  EXPECT_EQ(status("Ask", 3), "HLD");
  EXPECT_EQ(status("Ask", 4), "CMP");
  EXPECT_EQ(stayed(0), (Lines{"fail", "other id"}));
  EXPECT_EQ(log_.count("no Authentication-Results of mx.veltara.test vouch"), 2);
  EXPECT_EQ(log_.lines.size(), 2u) << ::testing::PrintToString(log_.lines);
}

// A bind value that spells another instance's genuine tag, in a plain and in an HTML
// body: the approver's answer still reaches the instance the e-mail was sent for.
TEST_F(ReplyTags, ABindValueCannotSteerTheAnswer) {
  SetUpProcesses();
  sql("insert into WF_EMAIL_HDR values ('PLAIN', 'n', 'Plain', 'Note: :V', 'text/plain')");
  sql("insert into WF_EMAIL_HDR values ('HTML', 'n', 'Html', '<p>Note: :V</p>', 'text/html')");
  approvalProcess("Ask");
  approvalProcess("Plain", false, "PLAIN");
  approvalProcess("Html", false, "HTML");
  corpSql("create table NOTES (P varchar(10), NOTE varchar(400))");
  function("NOTE_PLAIN", "select NOTE from NOTES where P = 'plain'");
  function("NOTE_HTML", "select NOTE from NOTES where P = 'html'");
  bind("Plain", "Ask", ":V", "function.NOTE_PLAIN()");
  bind("Html", "Ask", ":V", "function.NOTE_HTML()");
  engine({"Ask", "0", "asked"});
  auto victim = requests(1)["Ask/1/1"];
  ASSERT_FALSE(victim.tag.empty());
  vlt::test::clearMailbox("approver");
  const std::string code = victim.tag.substr(4);
  corpSql("insert into NOTES values ('plain', 'vlt:" + code + "'), ('html', 'vlt&#58;" + code +
          "')");
  engine({"Plain", "0", "asked"});
  engine({"Html", "0", "asked"});
  auto r = requests(2);
  ASSERT_EQ(r.size(), 2u) << "each body holds only its own tag";
  send(reply("plain", r["Plain/1/1"].messageId, quoting("Yes", r["Plain/1/1"])));
  send(reply("html", r["Html/1/1"].messageId, quoting("Yes", r["Html/1/1"])));
  ASSERT_EQ(stayed(2).size(), 2u);
  startAgent();
  tick();
  EXPECT_EQ(status("Ask", 1), "HLD");
  EXPECT_EQ(status("Plain", 1), "CMP");
  EXPECT_EQ(status("Html", 1), "CMP");
  EXPECT_EQ(stayed(0), Lines{});
  EXPECT_EQ(log_.lines, Lines{});
  EXPECT_NE(
      one("select EMAIL_BODY from WF_INSTANCE_LOG where PROCESS = 'Html'").find("vlt&amp;#58;"),
      std::string::npos);
}

// A reply that acted never acts again: the same message delivered anew (in the same
// tick or in a later one) and the same answer to the same e-mail under another
// Message-ID stay in the mailbox and are reported once, and the instance is not resumed
// again. The answers here decide nothing (the wait loop), so that only the replay rule
// stops them; a different answer to such an e-mail still acts.
TEST_F(ReplyTags, AReplyThatActedNeverActsAgain) {
  SetUpProcesses();
  approvalProcess("Ask");
  for (int i = 1; i <= 3; ++i) engine({"Ask", "0", "asked"});
  auto r = requests(3);
  ASSERT_EQ(r.size(), 3u);
  const auto waits = [&](int instance) {
    return count("select count(*) from WF_INSTANCE_LOG where PROCESS = 'Ask' and INSTANCE = " +
                 std::to_string(instance) + " and NODE = 'Wait'");
  };
  const std::string sameTick =
      reply("same-tick", r["Ask/1/1"].messageId, quoting("Maybe", r["Ask/1/1"]));
  const std::string laterTick =
      reply("later-tick", r["Ask/2/1"].messageId, quoting("Maybe", r["Ask/2/1"]));
  send(sameTick);
  send(sameTick);  // delivered twice before the tick: two copies of one message
  send(laterTick);
  send(reply("first-answer", r["Ask/3/1"].messageId, quoting("Maybe", r["Ask/3/1"])));
  ASSERT_EQ(stayed(4).size(), 4u);
  startAgent();
  tick();
  tick();  // a copy left while its instance's engine ran is judged now
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(status("Ask", i), "HLD") << i;
    EXPECT_EQ(waits(i), 1) << i << ": resumed once";
  }
  EXPECT_EQ(stayed(0), Lines{"same-tick"});
  EXPECT_EQ(log_.count("A reply from \"" + addr("approver") +
                       "\" with the Message-ID same-tick@approver.example stays in the "
                       "mailbox: the same message has already acted."),
            1);
  EXPECT_EQ(log_.lines.size(), 1u) << ::testing::PrintToString(log_.lines);

  // A later tick: the message that acted is delivered again, and instance 3's answer
  // comes again, spelt otherwise, under a new Message-ID.
  send(laterTick);
  send(reply("respelt", r["Ask/3/1"].messageId, quoting("  MAYBE ", r["Ask/3/1"])));
  ASSERT_EQ(stayed(3).size(), 3u);
  tick();
  tick();
  EXPECT_EQ(waits(2), 1);
  EXPECT_EQ(waits(3), 1);
  EXPECT_EQ(stayed(0), (Lines{"later-tick", "respelt", "same-tick"}));
  EXPECT_EQ(log_.count("with the Message-ID later-tick@approver.example stays in the mailbox: "
                       "the same message has already acted."),
            1);
  EXPECT_EQ(log_.count("A reply for process Ask, instance 3 stays in the mailbox: the answer "
                       "\"  MAYBE \" to the same e-mail has already acted."),
            1);
  EXPECT_EQ(log_.lines.size(), 3u) << ::testing::PrintToString(log_.lines);

  // A different answer to the e-mail whose answer decided nothing acts (the wait loop
  // takes it round once more: see the table above).
  send(reply("different", r["Ask/3/1"].messageId, quoting("No", r["Ask/3/1"])));
  ASSERT_EQ(stayed(4).size(), 4u);
  tick();
  EXPECT_EQ(waits(3), 2);
  EXPECT_EQ(stayed(0), (Lines{"later-tick", "respelt", "same-tick"}));
  EXPECT_EQ(log_.lines.size(), 3u) << ::testing::PrintToString(log_.lines);
}

// The POP3 mailbox with a pause before each session's QUIT, in which the test lets
// another agent read the mailbox while this session's deletions are not committed yet
// (real sessions on the real server, only their order chosen).
class PausingMailbox : public Mailbox {
 public:
  PausingMailbox(Mailbox& real, std::function<void()> beforeQuit)
      : real_(real), beforeQuit_(std::move(beforeQuit)) {}
  Status open(const MailboxAccount& account, std::unique_ptr<MailboxSession>* session) override {
    std::unique_ptr<MailboxSession> inner;
    Status s = real_.open(account, &inner);
    if (s.ok()) *session = std::make_unique<Session>(std::move(inner), beforeQuit_);
    return s;
  }

 private:
  class Session : public MailboxSession {
   public:
    Session(std::unique_ptr<MailboxSession> inner, std::function<void()>& beforeQuit)
        : inner_(std::move(inner)), beforeQuit_(beforeQuit) {}
    Status count(int* messages) override { return inner_->count(messages); }
    FetchOutcome fetch(int index, ReceivedMessage* message, std::string* error) override {
      return inner_->fetch(index, message, error);
    }
    Status markDeleted(int index) override { return inner_->markDeleted(index); }
    Status commit() override {
      beforeQuit_();
      return inner_->commit();
    }
    void drop() override { inner_->drop(); }

   private:
    std::unique_ptr<MailboxSession> inner_;
    std::function<void()>& beforeQuit_;
  };
  Mailbox& real_;
  std::function<void()> beforeQuit_;
};

// Two agents reading the one mailbox see the same copy of a reply. One acts on it; the
// other reads the mailbox after that engine resumed the instance but before the first
// agent's QUIT removed the copy: it knows the copy by its UIDL as the one that acted,
// deletes it too and reports nothing. The instance is resumed once.
TEST_F(ReplyTags, TwoAgentsOnOneMailboxActOnceAndReportNothing) {
  SetUpProcesses();
  approvalProcess("Ask");
  engine({"Ask", "0", "asked"});
  auto r = requests(1);
  ASSERT_EQ(r.size(), 1u);
  send(reply("yes", r["Ask/1/1"].messageId, quoting("Yes", r["Ask/1/1"])));
  ASSERT_EQ(stayed(1).size(), 1u);

  RecordingLog otherLog;
  Pop3Mailbox otherPop3;
  TVeltaraAgent other(otherLog, &otherPop3, vlt::engine::test::engineProgram());
  ASSERT_TRUE(other.ServiceStart(wf_));
  size_t seenByOther = 0;
  PausingMailbox pausing(pop3_, [&] {
    if (!agent_) return;
    agent_->engines().waitAll();
    seenByOther = stayed(0).size();
    other.mailIntake();
    other.engines().waitAll();
  });
  mailboxInUse_ = &pausing;
  startAgent();
  tick();
  EXPECT_EQ(seenByOther, 1u) << "the other agent read the mailbox with the copy in it";
  EXPECT_EQ(status("Ask", 1), "CMP");
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Approved'"), 1);
  EXPECT_EQ(stayed(0), Lines{});
  EXPECT_EQ(log_.lines, Lines{});
  EXPECT_EQ(otherLog.lines, Lines{});
}

}  // namespace
}  // namespace vlt::agent::test
