// End-to-end: Email nodes through the real mail servers. What arrives in the mailboxes
// (headers, body, the instance tag), the log row, and what a failure leaves behind.
#include <ctime>
#include <filesystem>

#include "e2e_fixture.h"
#include "mailbox.h"
#include "reader.h"
#include "replytag.h"
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;
using vlt::test::headerOf;
using vlt::test::mailboxMessages;

// The shared mail-server description of the test environment, giving the host, ports, domain,
// passwords and CA file.
const vlt::test::MailServer& mail() { return vlt::test::mailServer(); }
std::string addr(const std::string& user) { return mail().address(user); }

// Adds mail settings, template T1 and a MAILTO recipient table to the base fixture for every Email
// test.
class Email : public EngineE2E {
 protected:
  void SetUp() override {
    // Skips before the base SetUp, so no database is created; the base TearDown's guards then find
    // nothing to drop.
    if (!mail().available()) GTEST_SKIP() << "no mail servers (./run servers up)";
    EngineE2E::SetUp();
    // Mailboxes are emptied so that message counts reflect only this test.
    for (const char* u : {"approver", "clerk", "manager", "agent"}) vlt::test::clearMailbox(u);
    setting("CONNECTIONS", "EMAILSERVER", mail().host);
    setting("CONNECTIONS", "EMAILPORT", std::to_string(mail().smtpPort));
    // EMAILDEFAULT is the From value that every expected header and log row below repeats.
    setting("CONNECTIONS", "EMAILDEFAULT", "Veltara <workflow@" + mail().domain + ">");
    // The body uses CR LF line ends, and the subject contains :NAME, which the tests show is never
    // replaced.
    emailTemplate("T1", "Order :NAME waits", "Dear :NAME,\r\nplease approve.", "text/plain");
    // The table lives in the corporate database because recipient queries run there.
    corpSql("create table MAILTO (EMAIL varchar(200), DEPT varchar(20))");
  }

  // val goes between single quotes as it stands, so it must contain no quote or backslash.
  void setting(const std::string& section, const std::string& id, const std::string& val) {
    sql("update WF_SETTINGS set VAL = '" + val + "' where SECTION = '" + section +
        "' and IDENTIFIER = '" + id + "'");
  }
  void emailTemplate(const std::string& id, const std::string& subject, const std::string& body,
                     const std::string& content) {
    // The insert is positional: id, the name 'n', subject, body and content type; control
    // characters in the arguments reach the literal unchanged.
    sql("insert into WF_EMAIL_HDR values ('" + id + "', 'n', '" + subject + "', '" + body + "', '" +
        content + "')");
  }
  // Process `name` (one parameter A): a single Email node E with `definition`, and :NAME
  // bound to the parameter.
  void emailProcess(const std::string& name, const std::string& definition) {
    // One parameter A and start node E; the empty edge marks E as the last node.
    process(name, "A;", "E");
    node(name, "E", "Email", definition);
    edge(name, "E", "");
    bind(name, "E", ":NAME", "parameter.4 (A)");
  }
  // The e-mail columns of the instance log: EMAIL_ID .. EMAIL_CONTENT, SQL, SQL_RESULT.
  Lines emailLog(const std::string& process) {
    // concat_ws skips NULL columns but keeps empty ones, so the trailing "||" in expected rows
    // means that SQL and SQL_RESULT are empty strings, not NULL.
    return rows(
        "select concat_ws('|', EMAIL_ID, EMAIL_FROM, EMAIL_TO, EMAIL_CC, EMAIL_SUBJECT, "
        "EMAIL_CONTENT, `SQL`, SQL_RESULT) from WF_INSTANCE_LOG where PROCESS = '" +
        process + "'");
  }
  std::string loggedBody(const std::string& process) {
    return one("select EMAIL_BODY from WF_INSTANCE_LOG where PROCESS = '" + process + "'");
  }
  // The tag line of a body text, unscrambled.
  // What the signed tag of a message names, "profile\process\instance", once it has
  // verified under the repository's key, expires in 30 days and names the recorded
  // e-mail with the message's Message-ID.
  std::string tagOf(const mail::ReceivedMessage& m) {
    const std::string& bodyText = m.bodyText;
    // Every failed check returns its own bracketed text, so a failing EXPECT_EQ shows which check
    // broke.
    const size_t at = bodyText.find("vlt:");
    if (at == std::string::npos) return "<no tag>";
    const size_t end = bodyText.find('\n', at);
    const auto parsed =
        vlt::parseReplyTag(bodyText.substr(at + 4, end == std::string::npos ? end : end - at - 4));
    if (!parsed) return "<not a signed tag>";
    const auto key = vlt::readStoredReplyKey(
        one("select VAL from WF_SETTINGS where SECTION = 'INTEGRATIONS' and IDENTIFIER = "
            "'REPLYKEY'"));
    if (!key || !vlt::verifyReplyTag(*parsed, *key)) return "<not genuine>";
    // Adding an hour before the integer division absorbs the seconds spent since sending: 2591990
    // seconds left gives (2591990+3600)/86400 = 30.
    const int64_t days = (parsed->tag.expires - std::time(nullptr) + 3600) / 86400;
    if (days != 30) return "<expires in " + std::to_string(days) + " days>";
    const ReplyTag& t = parsed->tag;
    // In SQL the C++ text '\\\\' is the literal '\\', which is one backslash, so the row for
    // process P and instance 1 reads P\1.
    const std::string recorded =
        one("select concat(PROCESS, '\\\\', INSTANCE) from WF_SENT_MAIL where MAIL_ID = '" +
            vlt::mailIdHex(t.mailId) + "' and MESSAGE_ID = '" + m.messageId + "'");
    if (recorded != t.process + "\\" + std::to_string(t.instance)) return "<not recorded>";
    return t.profile + "\\" + recorded;
  }
};

TEST_F(Email, TheMessageAsDelivered) {
  // The definition reads template:To;Cc; here To carries a display name and Cc a bare address.
  emailProcess("P", "T1:Ann <" + addr("approver") + ">;" + addr("clerk") + ";");
  engine({"P", "0", "Ann"});
  engine({"P", "0", "Bo"});  // creates instance 2: its tag names 2, not 0
  const Lines none;
  EXPECT_EQ(systemLog(), none);
  auto box = mailboxMessages("approver", 2);
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(mailboxMessages("clerk", 2).size(), 2u);
  // The queue may hand them over in either order.
  if (box[0].find("Dear Ann") == std::string::npos) std::swap(box[0], box[1]);
  const std::string& m = box[0];
  EXPECT_EQ(headerOf(m, "From"), "Veltara <workflow@" + mail().domain + ">");
  EXPECT_EQ(headerOf(m, "To"), "Ann <" + addr("approver") + ">");
  EXPECT_EQ(headerOf(m, "Cc"), addr("clerk"));
  EXPECT_EQ(headerOf(m, "Subject"), "Order :NAME waits");  // never replaced
  EXPECT_EQ(headerOf(m, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(headerOf(m, "Message-Id").empty());
  EXPECT_FALSE(headerOf(m, "Date").empty());
  const auto read = mail::readMessage(m);
  ASSERT_TRUE(read);
  const std::string tagLine = read->bodyText.substr(read->bodyText.find("vlt:"));
  // The decoded body has LF line ends and blank lines between the text and the tag.
  EXPECT_EQ(read->bodyText, "Dear Ann,\nplease approve.\n\n\n\n\n" + tagLine);
  EXPECT_EQ(tagOf(*read), wf_ + "\\P\\1");
  EXPECT_EQ(tagOf(*mail::readMessage(box[1])), wf_ + "\\P\\2");

  EXPECT_EQ(emailLog("P"),
            (Lines{"T1|Veltara <workflow@" + mail().domain + ">|Ann <" + addr("approver") + ">|" +
                       addr("clerk") + "|Order :NAME waits|text/plain||",
                   "T1|Veltara <workflow@" + mail().domain + ">|Ann <" + addr("approver") + ">|" +
                       addr("clerk") + "|Order :NAME waits|text/plain||"}));
  // The logged body keeps CR LF; the tag's last character, its newline in the decoded text,
  // appears as CR LF in the log.
  EXPECT_EQ(rows("select EMAIL_BODY from WF_INSTANCE_LOG where INSTANCE = 1"),
            Lines{"Dear Ann,\r\nplease approve.\r\n\n\r\n\n\r\n" +
                  tagLine.substr(0, tagLine.size() - 1) + "\r\n"});
  // The node's books as for every node: its edge completed, its definition as result.
  EXPECT_EQ(edges("P", 1), Lines{"E>=CMP"});
  // The node's value is its definition exactly as written, not the resolved recipients.
  EXPECT_EQ(one("select VAL from WF_INSTANCE_NODE where PROCESS = 'P' and INSTANCE = 1"),
            "T1:Ann <" + addr("approver") + ">;" + addr("clerk") + ";");
}

TEST_F(Email, RecipientsFromListsAndQueries) {
  // approver is stored with surrounding spaces, and the first case expects it logged without them,
  // so query results are trimmed.
  corpSql("insert into MAILTO values ('  " + addr("approver") + " ', 'IT'), ('" + addr("clerk") +
          "', 'IT'), ('" + addr("manager") + "', 'IT'), ('" + addr("agent") + "', 'Sales')");
  struct Case {
    const char* what;
    std::string definition;
    std::string to, cc;  // as logged
    Lines received;      // mailboxes that got it
  } cases[] = {
      {"a three-row query as To, empty Cc",
       "T1:select EMAIL from MAILTO where DEPT = :NAME;;",
       addr("approver") + ", " + addr("clerk") + ", " + addr("manager"),
       "",
       {"approver", "clerk", "manager"}},
      {"a list as To, a query as Cc",
       "T1:" + addr("agent") + ";select EMAIL from MAILTO where DEPT = 'IT' and EMAIL like 'c%';",
       addr("agent"),
       addr("clerk"),
       {"agent", "clerk"}},
      {"a Cc that holds the To text loses it",
       "T1:" + addr("approver") + ";" + addr("clerk") + "," + addr("approver") + ";",
       addr("approver"),
       addr("clerk"),
       {"approver", "clerk"}},
      {"lists separated by commas and semicolons",
       "T1:" + addr("approver") + "," + addr("clerk") + ";;",
       addr("approver") + ", " + addr("clerk"),
       "",
       {"approver", "clerk"}},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Clearing inside the loop lets each case count only its own message.
    for (const char* u : {"approver", "clerk", "manager", "agent"}) vlt::test::clearMailbox(u);
    // Names Q0 to Q3, because earlier definitions stay in the repository.
    const std::string name = numbered("Q", i++);
    emailProcess(name, c.definition);
    // The parameter IT binds :NAME, so the first case's query selects the three IT rows.
    engine({name, "0", "IT"});
    EXPECT_EQ(emailLog(name), Lines{"T1|Veltara <workflow@" + mail().domain + ">|" + c.to + "|" +
                                    c.cc + "|Order :NAME waits|text/plain||"})
        << c.what;
    for (const std::string& u : c.received) {
      const auto got = mailboxMessages(u, 1);
      ASSERT_EQ(got.size(), 1u) << c.what << ": " << u;
      EXPECT_EQ(headerOf(got[0], "Cc"), c.cc) << c.what;
    }
    // Any mailbox that is not listed for the case must stay empty.
    for (const char* u : {"approver", "clerk", "manager", "agent"}) {
      if (std::find(c.received.begin(), c.received.end(), u) != c.received.end()) continue;
      EXPECT_EQ(mailboxMessages(u, 0).size(), 0u) << c.what << ": " << u;
    }
  }
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Email, BodyBindsAndHtml) {
  emailTemplate("H1", "Hi", "<p>Dear :NAME, :NOBIND stays</p>\r\n<p>:NAME again</p>", "text/html");
  emailProcess("P", "H1:" + addr("approver") + ";;");
  engine({"P", "0", "Ann"});
  const auto box = mailboxMessages("approver", 1);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(headerOf(box[0], "Content-Type"), "text/html; charset=utf-8");
  const std::string body = loggedBody("P");
  const std::string tag = body.substr(body.find("vlt:"));
  // The tag lines follow the HTML as plain text lines.
  EXPECT_EQ(body, "<p>Dear Ann, :NOBIND stays</p>\r\n<p>Ann again</p>\r\n\n\r\n\n\r\n" + tag);
  const auto read = mail::readMessage(box[0]);
  ASSERT_TRUE(read);
  EXPECT_EQ(tagOf(*read), wf_ + "\\P\\1");
  EXPECT_EQ(read->bodyText.substr(0, 34), "Dear Ann, :NOBIND stays\nAnn again\n");
}

TEST_F(Email, FailuresSendNothingAndLogNoRow) {
  // Uses port 1, or 2 when the server itself listens on 1, so the port never reaches the mail
  // server.
  const std::string closedPort = std::to_string(mail().smtpPort == 1 ? 2 : 1);
  struct Case {
    const char* what;
    std::string definition;
    std::string port;      // EMAILPORT
    std::string tls;       // EMAILTLS
    // Reason texts follow "To:<to> Cc:<cc>" with no separator; an empty expected text means no
    // system-log row, as for a missing template.
    std::string expected;  // the system log's text, up to where the reason varies
  } cases[] = {
      {"missing template: nothing at all", "T9:" + addr("approver") + ";;",
       std::to_string(mail().smtpPort), "OFF", ""},
      {"server stopped", "T1:" + addr("approver") + ";" + addr("clerk") + ";", closedPort, "OFF",
       "SMTP Error: To:" + addr("approver") + " Cc:" + addr("clerk") + "Failed to connect"},
      {"port not a number", "T1:" + addr("approver") + ";;", "smtp", "OFF",
       "SMTP Error: To:" + addr("approver") + " Cc:The SMTP port is not a number"},
      {"unknown recipient", "T1:" + addr("approver") + ";nobody@" + mail().domain + ";",
       std::to_string(mail().smtpPort), "OFF",
       "SMTP Error: To:" + addr("approver") + " Cc:nobody@" + mail().domain + "RCPT failed: 550"},
      {"\"Select\" is an address, not a query", "T1:Select EMAIL from MAILTO;;",
       std::to_string(mail().smtpPort), "OFF",
       "SMTP Error: To:Select EMAIL from MAILTO Cc:Invalid address"},
      {"TLS setting unknown", "T1:" + addr("approver") + ";;", std::to_string(mail().smtpPort),
       "MAYBE", "SMTP Error: To:" + addr("approver") + " Cc:The setting EMAILTLS must be"},
      {"TLS required, the server offers none", "T1:" + addr("approver") + ";;",
       std::to_string(mail().smtpPort), "ON", "SMTP Error: To:" + addr("approver") + " Cc:"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Clearing per case leaves sys with only this case's rows.
    sql("delete from WF_SYSTEM_LOG");
    // Settings persist between cases, so every case sets both values.
    setting("CONNECTIONS", "EMAILPORT", c.port);
    setting("CONNECTIONS", "EMAILTLS", c.tls);
    const std::string name = numbered("F", i++);
    emailProcess(name, c.definition);
    engine({name, "0", "x"});
    const Lines sys = systemLog();
    if (c.expected.empty()) {
      EXPECT_EQ(sys, Lines{}) << c.what;
    } else {
      ASSERT_EQ(sys.size(), 1u) << c.what;
      // Only the prefix is compared, because the tail of the reason varies.
      EXPECT_EQ(sys[0].substr(0, c.expected.size()), c.expected) << c.what << ": " << sys[0];
    }
    EXPECT_EQ(emailLog(name), Lines{}) << c.what;
    EXPECT_EQ(edges(name, 1), Lines{"E>=CMP"}) << c.what << ": the node still completes";
  }
  EXPECT_EQ(mailboxMessages("approver", 0).size(), 0u);
}

TEST_F(Email, WithoutTheMailModuleTheNodeReportsAFailedSend) {
  // The engine and its driver copied to a directory without libvltmail.so.
  const std::filesystem::path bin = std::filesystem::path(scratch_) / "bin";
  const std::filesystem::path built = std::filesystem::path(engineProgram()).parent_path();
  std::filesystem::create_directories(bin);
  // Only the engine and libkestrix.so are copied, so libvltmail.so is missing beside the copied
  // program.
  for (const char* file : {"vltengine", "libkestrix.so"}) {
    std::filesystem::copy_file(built / file, bin / file);
  }
  // Confirms that the build has the module, so the failure below comes from the copy lacking it.
  ASSERT_TRUE(std::filesystem::exists(built / "libvltmail.so"));
  program_ = (bin / "vltengine").string();
  emailProcess("M", "T1:" + addr("approver") + ";" + addr("clerk") + ";");
  emailProcess("N", "T1:" + addr("manager") + ";;");
  // A second Email node of the same run fails the same way.
  node("M", "E2", "Email", "T1:" + addr("clerk") + ";;");
  // Redirects E's edge to E2, so a single run reaches both Email nodes.
  sql("update WF_PROCESS_SEQ set NEXT_NODE = 'E2' where PROCESS = 'M' and NODE = 'E'");
  edge("M", "E2", "");
  engine({"M", "0", "x"});
  // The expected path lies beside the copied program, as the engine reports it.
  const std::string reason =
      "The mail module could not be loaded: " + (bin / "libvltmail.so").string();
  const Lines sys = systemLog();
  // One row per Email node, in the order the nodes ran.
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[0].rfind("SMTP Error: To:" + addr("approver") + " Cc:" + addr("clerk") + reason, 0),
            0u)
      << sys[0];
  EXPECT_EQ(sys[1].rfind("SMTP Error: To:" + addr("clerk") + " Cc:" + reason, 0), 0u) << sys[1];
  EXPECT_EQ(emailLog("M"), Lines{});
  // Sorted, "E2>=CMP" precedes "E>E2=CMP" because '2' (0x32) sorts before '>' (0x3E).
  EXPECT_EQ(edges("M", 1), (Lines{"E2>=CMP", "E>E2=CMP"}));
  // The same node sends from the build's own directory, where the module is.
  program_.clear();
  engine({"N", "0", "x"});
  EXPECT_EQ(emailLog("N").size(), 1u);
  EXPECT_EQ(mailboxMessages("manager", 1).size(), 1u);
  EXPECT_EQ(mailboxMessages("approver", 0).size(), 0u);
}

TEST_F(Email, NoHeaderIsInjected) {
  // A recipient row with a line break, a subject with one: no Bcc reaches the manager.
  corpSql("insert into MAILTO values ('" + addr("approver") + "\\r\\nBcc: " + addr("manager") +
          "', 'IT')");
  // The subject carries a raw CR LF straight into the template row.
  emailTemplate("T2", "Hi\r\nBcc: " + addr("manager"), "Body", "text/plain");
  emailProcess("Q", "T1:select EMAIL from MAILTO where DEPT = 'IT';;");
  emailProcess("S", "T2:" + addr("approver") + ";;");
  engine({"Q", "0", "x"});
  engine({"S", "0", "x"});
  const Lines sys = systemLog();
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].rfind("SMTP Error: To:" + addr("approver") + "\r\nBcc: " + addr("manager") +
                             "; Cc:Refused address",
                         0),
            0u)
      << sys[0];
  EXPECT_EQ(emailLog("Q"), Lines{});
  const auto box = mailboxMessages("approver", 1);
  ASSERT_EQ(box.size(), 1u);
  // Only S delivers; its subject arrives with the line break turned into a space, and no Bcc
  // header appears.
  EXPECT_EQ(headerOf(box[0], "Subject"), "Hi Bcc: " + addr("manager"));
  EXPECT_EQ(headerOf(box[0], "Bcc"), "");
  EXPECT_EQ(mailboxMessages("manager", 0).size(), 0u);
}

TEST_F(Email, RecipientQueryValuesStayValuesUnderBothSqlModes) {
  // The query runs on the corporate database, whatever mode an SQL node gave the
  // workflow session: a value that would end its literal in the other mode finds no row.
  corpSql("insert into MAILTO values ('" + addr("approver") + "', 'IT')");
  // A closed port makes any attempt to send fail, so only the recipient lookup is tested.
  setting("CONNECTIONS", "EMAILPORT", std::to_string(mail().smtpPort == 1 ? 2 : 1));
  // The bind appears bare, inside quotes, and inside a comment.
  const std::string queries[] = {
      "select EMAIL from MAILTO where DEPT = :NAME",
      "select EMAIL from MAILTO where DEPT = ':NAME'",
      "select EMAIL from MAILTO where DEPT = 'none' /* :NAME */",
  };
  // Each value would close a literal or a comment under one of the two backslash modes.
  const std::string values[] = {"\\' or 1=1 -- ", "x' or 'a'='a", "*/ or 1=1 -- "};
  int i = 0;
  // The first mode leaves the session unchanged; the second adds NO_BACKSLASH_ESCAPES.
  for (const char* mode : {"@@sql_mode", "concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"}) {
    for (const std::string& query : queries) {
      for (const std::string& value : values) {
        sql("delete from WF_SYSTEM_LOG");
        // The 2 modes, 3 queries and 3 values give 18 processes, M0 to M17.
        const std::string p = numbered("M", i++);
        process(p, "A;", "M");
        // This SQL node sets the mode on the workflow session before the Email node runs.
        node(p, "M", "SQL", std::string("set sql_mode = ") + mode);
        node(p, "E", "Email", "T1:" + query + ";;");
        edge(p, "M", "E");
        edge(p, "E", "");
        bind(p, "E", ":NAME", "parameter.4 (A)");
        engine({p, "0", value});
        // Every combination must find no row, so the only system-log row is the one for a message
        // without recipients.
        EXPECT_EQ(systemLog(), Lines{"SMTP Error: To: Cc:The message has no recipient"})
            << mode << ": " << query << " with " << value;
      }
    }
  }
}

// Submission port with TLS required, logging in as clerk and checking the server against the CA
// file.
TEST_F(Email, TlsAndLogInThroughTheSubmissionPort) {
  setting("CONNECTIONS", "EMAILPORT", std::to_string(mail().submissionPort));
  setting("CONNECTIONS", "EMAILTLS", "ON");
  setting("CONNECTIONS", "EMAILUSERID", "clerk");
  setting("CONNECTIONS", "EMAILPASSWORD", vlt::scramble(mail().password("clerk")));
  setting("CONNECTIONS", "EMAILCAFILE", mail().caFile);
  emailProcess("P", "T1:" + addr("approver") + ";;");
  engine({"P", "0", "Ann"});
  EXPECT_EQ(systemLog(), Lines{});
  EXPECT_EQ(mailboxMessages("approver", 1).size(), 1u);
  // The password is stored scrambled; a wrong one is refused, and never shown.
  setting("CONNECTIONS", "EMAILPASSWORD", vlt::scramble("wrong-password"));
  engine({"P", "0", "Bo"});
  const Lines sys = systemLog();
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_NE(sys[0].find("Login denied"), std::string::npos) << sys[0];
  // The log names the refused login but never contains the password text.
  EXPECT_EQ(sys[0].find("wrong-password"), std::string::npos);
}

}  // namespace
}  // namespace vlt::engine::test
