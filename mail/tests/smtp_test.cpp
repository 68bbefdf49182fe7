// Sending through the private servers: OpenSMTPD for plain SMTP (it refuses unknown
// recipients at RCPT) and Dovecot's submission port for STARTTLS and log-in; what
// arrives is read from the maildir mailboxes.
#include "smtp.h"

#include <gtest/gtest.h>

#include "mailbox.h"
#include "message.h"
#include "reader.h"
#include "testenv.h"

namespace vlt::mail {
namespace {

// Every test reads host names, ports, the mail domain, addresses and passwords from this one
// shared test-environment object, so the cases follow whatever servers the environment started.
const vlt::test::MailServer& server() { return vlt::test::mailServer(); }

// Builds SmtpSettings field by field. The defaults leave TLS off and user, password and CA file
// empty, which is how the plain-port cases send without logging in. The TlsAndLogIn case about the
// system store passes an empty caFile on the submission port.
SmtpSettings at(const std::string& host, const std::string& port, TlsMode tls = TlsMode::Off,
                const std::string& user = "", const std::string& password = "",
                const std::string& caFile = "") {
  SmtpSettings s;
  s.host = host;
  s.port = port;
  s.tls = tls;
  s.user = user;
  s.password = password;
  s.caFile = caFile;
  return s;
}

class Smtp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the servers are down. The three mailboxes that every test reads
    // are emptied first, so a message count only sees what this test delivered.
    if (!server().available()) GTEST_SKIP() << "no mail servers (./run servers up)";
    for (const char* u : {"approver", "clerk", "manager"}) vlt::test::clearMailbox(u);
  }

  SmtpSettings plain() { return at(server().host, std::to_string(server().smtpPort)); }

  // Logs in as clerk on the submission port with the given TLS mode and CA file; the
  // wrong-password case builds its own settings with at() instead.
  SmtpSettings submission(TlsMode tls, const std::string& caFile) {
    return at(server().host, std::to_string(server().submissionPort), tls, "clerk",
              server().password("clerk"), caFile);
  }

  BuiltMessage message(const std::string& to, const std::string& cc = "") {
    OutgoingMessage m{"Veltara <wf@" + server().domain + ">",
                      to,
                      cc,
                      "Order 1002",
                      "text/plain",
                      "Please approve.\r\n"};
    BuiltMessage b;
    std::string error;
    // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
    // void. A failed build is reported with its error text, and the BuiltMessage is still
    // returned.
    EXPECT_TRUE(buildMessage(m, b, error)) << error;
    return b;
  }

  std::string send(const SmtpSettings& s, const BuiltMessage& b) {
    // Sends with the envelope sender, recipient list and text that buildMessage produced. Every
    // test treats an empty returned string as success and otherwise searches it for a piece of the
    // error.
    return sendMessage(s, b.envelopeFrom, b.recipients, b.text);
  }
};

TEST_F(Smtp, DeliversToEveryToAndCcAddress) {
  // To holds a display-name address and a bare one separated by "; ", and Cc holds one more, so
  // three mailboxes must each get exactly one copy.
  const BuiltMessage b =
      message("Approver <" + server().address("approver") + ">; " + server().address("clerk"),
              server().address("manager"));
  ASSERT_EQ(send(plain(), b), "");
  for (const char* u : {"approver", "clerk", "manager"}) {
    const auto got = vlt::test::mailboxMessages(u, 1);
    ASSERT_EQ(got.size(), 1u) << u;
    EXPECT_EQ(vlt::test::headerOf(got[0], "Subject"), "Order 1002") << u;
    // The Cc header is the same in every copy, including the copies for To recipients.
    EXPECT_EQ(vlt::test::headerOf(got[0], "Cc"), server().address("manager")) << u;
    EXPECT_EQ(readMessage(got[0])->messageId, b.messageId) << u;
    // The body is read back with bare LF line ends: "Please approve.\r\n" arrives as "Please
    // approve.\n".
    EXPECT_EQ(readMessage(got[0])->bodyText, "Please approve.\n") << u;
  }
}

TEST_F(Smtp, ABodyCannotEndTheDataOrSendCommands) {
  // Lines of a template or a bind value that SMTP would read as the end of the data and
  // then as commands: they arrive as body text, and nobody else gets a message.
  const std::string body = "Yes\r\n.\r\nMAIL FROM:<wf@" + server().domain + ">\r\nRCPT TO:<" +
                           server().address("manager") + ">\r\nDATA\r\nSubject: forged\r\n\r\n" +
                           "x\r\n.\r\n..\r\n.end\r\n";
  OutgoingMessage m{
      "wf@" + server().domain, server().address("approver"), "", "Hi", "text/plain", body};
  BuiltMessage b;
  std::string error;
  ASSERT_TRUE(buildMessage(m, b, error)) << error;
  // buildMessage leaves the lone-dot line in the text. Since the body delivered below equals the
  // original, keeping that line from ending the data is up to the send step.
  ASSERT_NE(b.text.find("\r\n.\r\n"), std::string::npos) << "the lone dot goes out as it is";
  ASSERT_EQ(send(plain(), b), "");
  const auto got = vlt::test::mailboxMessages("approver", 1);
  ASSERT_EQ(got.size(), 1u);
  std::string expected = body;
  // Removes every CR so the expected body matches what is read back; e.g. "Yes\r\n.\r\n" becomes
  // "Yes\n.\n". After erase, i already points at the next character, so the search resumes there.
  for (size_t i = expected.find('\r'); i != std::string::npos; i = expected.find('\r', i)) {
    expected.erase(i, 1);
  }
  EXPECT_EQ(readMessage(got[0])->bodyText, expected);
  // The forged RCPT TO line for manager in the body never reached the server as a command.
  EXPECT_EQ(vlt::test::mailboxMessages("manager", 0).size(), 0u);
}

TEST_F(Smtp, AnUnknownRecipientSendsNothing) {
  // One known and one unknown recipient. The test expects a 550 in the error and no copy for
  // approver, so one refused recipient stops the whole message.
  const BuiltMessage b = message(server().address("approver") + "; nobody@" + server().domain);
  const std::string error = send(plain(), b);
  EXPECT_NE(error.find("550"), std::string::npos) << error;
  EXPECT_EQ(vlt::test::mailboxMessages("approver", 0).size(), 0u);
}

TEST_F(Smtp, TlsAndLogIn) {
  const std::string otherCa = vlt::test::serverSetting("VLT_TLS_DIR") + "/other-ca-cert.pem";
  // When sent is true the case expects no error and one message in approver's mailbox; when false
  // it expects the error to contain the given piece.
  struct Case {
    const char* what;
    SmtpSettings settings;
    bool sent;
    const char* error;  // a piece of the error text
  } cases[] = {
      {"STARTTLS required and offered", submission(TlsMode::On, server().caFile), true, ""},
      {"STARTTLS tried and offered", submission(TlsMode::Try, server().caFile), true, ""},
      {"STARTTLS required, not offered",
       at(server().host, std::to_string(server().smtpPort), TlsMode::On), false, "STARTTLS"},
      {"STARTTLS tried, not offered: in the clear",
       at(server().host, std::to_string(server().smtpPort), TlsMode::Try), true, ""},
      {"a CA that signed nothing", submission(TlsMode::On, otherCa), false, "certificate"},
      {"the system store does not know our CA", submission(TlsMode::On, ""), false, "certificate"},
      {"wrong password",
       at(server().host, std::to_string(server().submissionPort), TlsMode::On, "clerk",
          "wrong-password", server().caFile),
       false, "Login denied"},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that a case which sends sees exactly its own message.
    vlt::test::clearMailbox("approver");
    const std::string error = send(c.settings, message(server().address("approver")));
    if (c.sent) {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(vlt::test::mailboxMessages("approver", 1).size(), 1u) << c.what;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
      // No error text may echo the password, whatever failed.
      EXPECT_EQ(error.find("wrong-password"), std::string::npos) << c.what;
    }
  }
}

TEST_F(Smtp, SettingsThatSendNothing) {
  struct Case {
    const char* what;
    std::string host, port;
    const char* error;
  } cases[] = {
      {"port not a number", server().host, "twenty-five", "SMTP port"},
      {"port empty", server().host, "", "SMTP port"},
      {"port out of range", server().host, "70000", "SMTP port"},
      {"port with a blank", server().host, "25 ", "SMTP port"},
      {"host with a path", server().host + "/x", std::to_string(server().smtpPort), "host name"},
      {"host with a user", "u@" + server().host, std::to_string(server().smtpPort), "host name"},
      {"host empty", "", std::to_string(server().smtpPort), "host name"},
      {"nothing listens", server().host, "1", "onnect"},
  };
  for (const Case& c : cases) {
    const std::string error = send(at(c.host, c.port), message(server().address("approver")));
    // "onnect" matches both "Connect" and "connect" in the error text.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  // None of the rejected settings delivered anything.
  EXPECT_EQ(vlt::test::mailboxMessages("approver", 0).size(), 0u);
}

TEST(TlsMode, ParsesTheSettingValues) {
  EXPECT_EQ(parseTlsMode(""), TlsMode::Off);
  EXPECT_EQ(parseTlsMode("OFF"), TlsMode::Off);
  EXPECT_EQ(parseTlsMode(" try "), TlsMode::Try);
  EXPECT_EQ(parseTlsMode("On"), TlsMode::On);
  // Any other word, and near misses of the three, give nullopt rather than a default.
  EXPECT_EQ(parseTlsMode("yes"), std::nullopt);
  EXPECT_EQ(parseTlsMode("ONN"), std::nullopt);
}

}  // namespace
}  // namespace vlt::mail
