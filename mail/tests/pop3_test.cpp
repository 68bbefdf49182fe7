// The POP3 client against the private Dovecot (log-in, several messages, deletions
// committed only by QUIT, STLS) and against a scripted fake server for the replies a
// real server does not send (oversized, malformed, silent).
#include "pop3.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "fakepop3.h"
#include "mailbox.h"
#include "message.h"
#include "reader.h"
#include "smtp.h"
#include "testenv.h"

namespace vlt::mail {
namespace {

// The shared description of the test mail servers: host, ports, per-user passwords and addresses,
// and the CA file.
const vlt::test::MailServer& server() { return vlt::test::mailServer(); }

// Runs against the real servers and is skipped when they are not up. Each test starts with the
// agent's mailbox emptied, so message counts start at zero.
class Pop3Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().available()) GTEST_SKIP() << "no mail servers (./run servers up)";
    vlt::test::clearMailbox("agent");
  }

  // Settings that log in as "agent" and trust the servers' CA file. TLS is off unless a mode is
  // given.
  Pop3Settings settings(TlsMode tls = TlsMode::Off) {
    Pop3Settings s;
    s.host = server().host;
    s.port = static_cast<uint16_t>(server().pop3Port);
    s.user = "agent";
    s.password = server().password("agent");
    s.tls = tls;
    s.caFile = server().caFile;
    return s;
  }

  // Sends `body` to the agent's mailbox through OpenSMTPD and returns the Message-ID.
  std::string deliver(const std::string& body) {
    OutgoingMessage m{"Ann Lee <" + server().address("approver") + ">",
                      server().address("agent"),
                      "",
                      "Re: Order",
                      "text/plain",
                      body,
                      ""};
    BuiltMessage b;
    std::string error;
    EXPECT_TRUE(buildMessage(m, b, error)) << error;
    SmtpSettings s;
    s.host = server().host;
    s.port = std::to_string(server().smtpPort);
    // sendMessage returns an empty string on success. The envelope sender and recipients are the
    // ones buildMessage derived, not the raw header text.
    EXPECT_EQ(sendMessage(s, b.envelopeFrom, b.recipients, b.text), "");
    return b.messageId;
  }

  // Opens a fresh session and returns the STAT count, or -1 if opening or STAT fails. The session
  // is dropped on return without QUIT, so counting never commits a deletion.
  int count() {
    std::string error;
    auto session = Pop3Session::open(settings(), error);
    EXPECT_TRUE(session) << error;
    int n = -1;
    uint64_t bytes = 0;
    if (session) {
      EXPECT_TRUE(session->stat(n, bytes)) << session->error();
    }
    return n;
  }
};

// Each bad log-in must make open return nullptr with an error that names POP3 and never contains
// the password. The line-break cases check that a CR LF in the user or password cannot make a
// second command such as DELE or STAT succeed in its place.
TEST_F(Pop3Dovecot, LogInFailures) {
  struct Case {
    const char* what;
    std::string user, password;
  } cases[] = {
      {"wrong password", "agent", "not-the-password"},
      {"unknown user", "nobody", "x"},
      {"line break in the password", "agent", server().password("agent") + "\r\nDELE 1"},
      {"line break in the user", "agent\r\nSTAT", "x"},
  };
  for (const Case& c : cases) {
    Pop3Settings s = settings();
    s.user = c.user;
    s.password = c.password;
    std::string error;
    EXPECT_EQ(Pop3Session::open(s, error), nullptr) << c.what;
    EXPECT_NE(error.find("POP3"), std::string::npos) << c.what << ": " << error;
    // This check only means something because every password in the cases is non-empty; find("")
    // would return 0.
    EXPECT_EQ(error.find(c.password), std::string::npos) << "the password shows";
  }
  Pop3Settings s = settings();
  s.port = 1;  // nothing listens there
  std::string error;
  EXPECT_EQ(Pop3Session::open(s, error), nullptr);
  // A refused connection is reported separately from a refused log-in.
  EXPECT_NE(error.find("Could not connect"), std::string::npos) << error;
}

TEST_F(Pop3Dovecot, ReadsSeveralMessagesAndCommitsDeletionsOnlyByQuit) {
  // One after the other, so that the mailbox holds them in this order.
  std::vector<std::string> ids;
  // The second body has lines that start with a dot and a line that is a lone dot. These test
  // dot-stuffing: the retrieved text must come back byte for byte, with LF line ends, and must not
  // end early.
  for (const char* body :
       {"Yes\r\n\r\n> vlt:AAA\r\n", ".starts with a dot\r\n..two dots\r\n.\r\nend\r\n", "No\r\n"}) {
    ids.push_back(deliver(body));
    // Waiting until the mailbox holds ids.size() messages before sending the next one keeps
    // message i equal to ids[i - 1].
    ASSERT_EQ(vlt::test::mailboxMessages("agent", ids.size()).size(), ids.size());
  }

  std::string error;
  auto session = Pop3Session::open(settings(), error);
  ASSERT_TRUE(session) << error;
  int n = 0;
  uint64_t bytes = 0;
  ASSERT_TRUE(session->stat(n, bytes));
  ASSERT_EQ(n, 3);
  EXPECT_GT(bytes, 0u);
  std::vector<std::string> bodies;
  for (int i = 1; i <= n; ++i) {
    std::string raw;
    ASSERT_TRUE(session->retrieve(i, raw)) << session->error();
    const auto m = readMessage(raw);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fromAddress, server().address("approver"));
    EXPECT_EQ(m->messageId, ids[i - 1]);
    bodies.push_back(m->bodyText);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"Yes\n\n> vlt:AAA\n",
                                              ".starts with a dot\n..two dots\n.\nend\n", "No\n"}));
  // UIDL: one name per message, different for each, the same in the next session.
  std::vector<std::string> uids;
  for (int i = 1; i <= n; ++i) {
    std::string uid;
    ASSERT_TRUE(session->uniqueId(i, uid)) << session->error();
    EXPECT_FALSE(uid.empty());
    EXPECT_EQ(std::count(uids.begin(), uids.end(), uid), 0) << uid;
    uids.push_back(uid);
  }
  std::string raw;
  EXPECT_FALSE(session->uniqueId(4, raw));  // -ERR: no such message
  EXPECT_TRUE(raw.empty());
  EXPECT_FALSE(session->retrieve(4, raw));  // -ERR: no such message; the session goes on
  EXPECT_TRUE(session->markDeleted(1)) << session->error();
  session.reset();  // dropped without QUIT: nothing is deleted
  EXPECT_EQ(count(), 3);

  session = Pop3Session::open(settings(), error);
  ASSERT_TRUE(session) << error;
  EXPECT_TRUE(session->markDeleted(1));
  EXPECT_TRUE(session->markDeleted(3));
  EXPECT_FALSE(session->markDeleted(3)) << "already marked";
  EXPECT_TRUE(session->quit()) << session->error();
  EXPECT_FALSE(session->stat(n, bytes)) << "closed after QUIT";
  // After QUIT removed messages 1 and 3, the server renumbers. The original second message is now
  // number 1, and its UIDL name has not changed.
  session = Pop3Session::open(settings(), error);
  ASSERT_TRUE(session) << error;
  ASSERT_TRUE(session->stat(n, bytes));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(session->retrieve(1, raw));
  EXPECT_EQ(readMessage(raw)->messageId, ids[1]);
  std::string uid;
  ASSERT_TRUE(session->uniqueId(1, uid));
  EXPECT_EQ(uid, uids[1]) << "a message keeps its name across sessions";
}

// Dovecot offers STLS, so both Try and On end up on TLS. On must fail at open, with "TLS" in the
// error, when the server's certificate cannot be verified. That covers a CA that did not sign it,
// an empty caFile (the system store), and a CA file that does not exist.
TEST_F(Pop3Dovecot, Stls) {
  struct Case {
    const char* what;
    TlsMode mode;
    std::string caFile;
    bool opens;
    bool tls;
  } cases[] = {
      {"off", TlsMode::Off, server().caFile, true, false},
      {"try: Dovecot offers it", TlsMode::Try, server().caFile, true, true},
      {"on", TlsMode::On, server().caFile, true, true},
      {"on, a CA that signed nothing", TlsMode::On,
       vlt::test::serverSetting("VLT_TLS_DIR") + "/other-ca-cert.pem", false, false},
      {"on, the system store does not know our CA", TlsMode::On, "", false, false},
      {"on, a CA file that does not exist", TlsMode::On, "/no/such/ca.pem", false, false},
  };
  for (const Case& c : cases) {
    Pop3Settings s = settings(c.mode);
    s.caFile = c.caFile;
    std::string error;
    auto session = Pop3Session::open(s, error);
    ASSERT_EQ(session != nullptr, c.opens) << c.what << ": " << error;
    if (!session) {
      EXPECT_NE(error.find("TLS"), std::string::npos) << c.what << ": " << error;
      continue;
    }
    EXPECT_EQ(session->usingTls(), c.tls) << c.what;
    int n = -1;
    uint64_t bytes = 0;
    EXPECT_TRUE(session->stat(n, bytes)) << c.what;
    EXPECT_TRUE(session->quit()) << c.what;
  }
}

// --- Replies no real server sends: a scripted fake server ---

struct Script {
  const char* what;
  std::string greeting;
  std::vector<std::string> replies;
};

// Short timeouts and small limits, so the silence and oversize cases fail within about a second.
// maxLineBytes limits status lines; message content is bounded only by maxMessageBytes, as
// RetrieveBounds shows.
Pop3Settings fakeSettings(int port) {
  Pop3Settings s;
  s.host = "127.0.0.1";
  s.port = static_cast<uint16_t>(port);
  s.user = "u";
  s.password = "p";
  s.readTimeoutSeconds = 1;
  s.maxLineBytes = 1000;
  s.maxMessageBytes = 10000;
  return s;
}

// A bare positive status. In most scripts it is both the greeting and the reply to USER and PASS.
const std::string kOk = "+OK\r\n";

// Every script must make open fail with a short error, so a 5000-byte greeting is not echoed into
// it. Bad greetings include a missing line end, a lone CR, silence and "+OKAY". The STLS scripts
// require TLS and must fail in three cases: when CAPA is refused, when CAPA does not list STLS, or
// when bytes follow the STLS answer before the handshake.
TEST(Pop3Fake, BadGreetingsAndLogIns) {
  const Script scripts[] = {
      {"greeting is no status", "HELLO there\r\n", {}},
      {"greeting -ERR", "-ERR go away\r\n", {}},
      {"greeting longer than a line may be", "+OK " + std::string(5000, 'x') + "\r\n", {}},
      {"greeting without line end", "+OK " + std::string(5000, 'x'), {}},
      {"server silent", "", {}},
      {"greeting cut short", "+OK\r", {}},
      {"+OKAY is not +OK", "+OKAY\r\n", {}},
      {"USER refused", kOk, {"-ERR no\r\n"}},
      {"PASS malformed", kOk, {kOk, "OK\r\n"}},
      {"STLS required, CAPA refused", kOk, {"-ERR what\r\n"}},
      {"STLS required, not offered", kOk, {"+OK\r\nUSER\r\nTOP\r\n.\r\n"}},
      {"data after the STLS answer",
       kOk,
       {"+OK\r\nSTLS\r\n.\r\n", "+OK go\r\n+OK injected before the handshake\r\n"}},
  };
  for (const Script& sc : scripts) {
    test::FakePop3 fake(sc.greeting, sc.replies);
    Pop3Settings s = fakeSettings(fake.port());
    const std::string what = sc.what;
    // Scripts named after STLS run with TLS required, so CAPA is the client's first command after
    // the greeting.
    if (what.find("STLS") != std::string::npos ||
        what.find("after the STLS") != std::string::npos) {
      s.tls = TlsMode::On;
    }
    std::string error;
    EXPECT_EQ(Pop3Session::open(s, error), nullptr) << sc.what;
    EXPECT_FALSE(error.empty()) << sc.what;
    EXPECT_LT(error.size(), 400u) << sc.what;
    if (s.tls == TlsMode::On) {
      // No downgrade: the log-in never goes out in the clear.
      for (const std::string& command : fake.commands()) {
        EXPECT_NE(command.substr(0, 4), "USER") << sc.what;
        EXPECT_NE(command.substr(0, 4), "PASS") << sc.what;
      }
    }
  }
}

// CAPA lists no STLS, so in Try mode the client logs in in the clear instead of failing.
TEST(Pop3Fake, StlsTryGoesOnInTheClearWhenNotOffered) {
  test::FakePop3 fake(kOk, {"+OK\r\nUSER\r\n.\r\n", kOk, kOk, "+OK 0 0\r\n"});
  Pop3Settings s = fakeSettings(fake.port());
  s.tls = TlsMode::Try;
  std::string error;
  auto session = Pop3Session::open(s, error);
  ASSERT_TRUE(session) << error;
  EXPECT_FALSE(session->usingTls());
  int n = -1;
  uint64_t bytes = 0;
  EXPECT_TRUE(session->stat(n, bytes));
  EXPECT_EQ(n, 0);
  session.reset();
  // No STLS appears because CAPA did not offer it, and no QUIT because the session was dropped
  // without one.
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{"CAPA", "USER u", "PASS p", "STAT"}));
}

// A session over a socket the caller connected: the server's whole side is written to
// the other end of a socket pair in advance (how the fuzz target drives the client).
TEST(Pop3Fake, SessionOverAConnectedSocket) {
  int fds[2];
  // fds[0] becomes the client's connection; fds[1] plays the server and later shows what the
  // client wrote.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // These are the replies, in order, to the greeting, USER, PASS, STAT, LIST 1, and RETR 1 with
  // its dot-stuffed body and end marker, and then QUIT.
  const std::string server =
      "+OK ready\r\n+OK\r\n+OK\r\n+OK 1 12\r\n+OK 1 12\r\n+OK\r\n"
      "..hi\r\nthere\r\n.\r\n+OK bye\r\n";
  ASSERT_EQ(send(fds[1], server.data(), server.size(), 0), static_cast<ssize_t>(server.size()));
  // Closing the write side lets the client see end of stream after the last reply instead of
  // waiting out its read timeout.
  shutdown(fds[1], SHUT_WR);
  std::string error;
  // With TLS at its default, no CAPA is sent, as the recorded commands show. Port 110 is only a
  // settings value here, since the descriptor is already connected.
  auto session = Pop3Session::openConnected(fds[0], fakeSettings(110), error);
  ASSERT_TRUE(session) << error;
  int n = 0;
  uint64_t bytes = 0;
  EXPECT_TRUE(session->stat(n, bytes));
  EXPECT_EQ(n, 1);
  std::string message;
  EXPECT_TRUE(session->retrieve(1, message)) << session->error();
  // The leading ".." is unstuffed to ".", the end marker is removed, and CR LF line ends are kept.
  EXPECT_EQ(message, ".hi\r\nthere\r\n");
  EXPECT_TRUE(session->quit());
  char sent[256] = {};
  // One recv is enough because every command was already written by the time quit returned. The
  // buffer is one byte short of full, so it stays NUL-terminated.
  const ssize_t got = recv(fds[1], sent, sizeof sent - 1, 0);
  EXPECT_EQ(std::string(sent, got > 0 ? size_t(got) : 0),
            "USER u\r\nPASS p\r\nSTAT\r\nLIST 1\r\nRETR 1\r\nQUIT\r\n");
  close(fds[1]);
}

// After a log-in (USER, PASS), one command and its reply.
struct StatCase {
  const char* what;
  std::string reply;
  bool ok;
  int count;
};

// STAT needs two non-negative decimal numbers after +OK, and trailing text is allowed. A count too
// large for an int and a size too large for uint64_t are both refused.
TEST(Pop3Fake, StatReplies) {
  const StatCase cases[] = {
      {"plain", "+OK 2 320\r\n", true, 2},
      {"with more text", "+OK 2 320 messages\r\n", true, 2},
      {"words", "+OK two 320\r\n", false, 0},
      {"one number", "+OK 2\r\n", false, 0},
      {"negative", "+OK -2 320\r\n", false, 0},
      {"too many", "+OK 99999999999 1\r\n", false, 0},
      {"huge number", "+OK 1 9999999999999999999999\r\n", false, 0},
      {"-ERR", "-ERR busy\r\n", false, 0},
      {"nothing at all", "", false, 0},
  };
  for (const StatCase& c : cases) {
    // The replies answer USER, PASS and then STAT.
    test::FakePop3 fake(kOk, {kOk, kOk, c.reply});
    std::string error;
    auto session = Pop3Session::open(fakeSettings(fake.port()), error);
    ASSERT_TRUE(session) << error;
    int n = -1;
    uint64_t bytes = 0;
    EXPECT_EQ(session->stat(n, bytes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(n, c.count) << c.what;
    }
  }
}

// UIDL n's reply names message n by 1 to 70 characters from "!" to "~"; anything else
// breaks the session, and -ERR (a server without UIDL) leaves it usable.
TEST(Pop3Fake, UniqueIdReplies) {
  // ok is uniqueId's result, usableAfter is session->usable() afterwards, and uid is the value
  // expected in the out parameter: "" whenever the call fails.
  struct Case {
    const char* what;
    std::string reply;
    bool ok;
    bool usableAfter;
    std::string uid;
  } cases[] = {
      {"plain", "+OK 1 00000001abc\r\n", true, true, "00000001abc"},
      {"longest", "+OK 1 " + std::string(70, '~') + "\r\n", true, true, std::string(70, '~')},
      {"too long", "+OK 1 " + std::string(71, 'x') + "\r\n", false, false, ""},
      {"another message's", "+OK 2 abc\r\n", false, false, ""},
      {"no name", "+OK 1\r\n", false, false, ""},
      {"empty name", "+OK 1 \r\n", false, false, ""},
      {"blank inside", "+OK 1 ab c\r\n", false, false, ""},
      {"control byte",
       "+OK 1 ab\x01"
       "c\r\n",
       false, false, ""},
      {"high byte",
       "+OK 1 ab\xff"
       "c\r\n",
       false, false, ""},
      {"number with a sign", "+OK +1 abc\r\n", false, false, ""},
      {"no UIDL here", "-ERR unknown command\r\n", false, true, ""},
      {"nothing at all", "", false, false, ""},
  };
  for (const Case& c : cases) {
    test::FakePop3 fake(kOk, {kOk, kOk, c.reply, "+OK 0 0\r\n"});
    std::string error;
    auto session = Pop3Session::open(fakeSettings(fake.port()), error);
    ASSERT_TRUE(session) << error;
    // Starting from "before" shows that uniqueId clears the out parameter even when it fails.
    std::string uid = "before";
    EXPECT_EQ(session->uniqueId(1, uid), c.ok) << c.what;
    EXPECT_EQ(uid, c.uid) << c.what;
    EXPECT_EQ(session->usable(), c.usableAfter) << c.what;
  }
}

// retrieve sends LIST n first and checks the announced size against maxMessageBytes before sending
// RETR. A LIST reply for another message, or a malformed one, breaks the session. A size over the
// limit or a RETR -ERR leaves it usable, and the STAT that follows checks this. LF-only lines come
// back with CR LF. A 1500-byte line passes because only the total size is limited.
TEST(Pop3Fake, RetrieveBounds) {
  const std::string big(3000, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> replies;  // after USER and PASS
    bool ok;
    bool usableAfter;  // a following STAT still works
    std::string message;
  } cases[] = {
      {"dot-stuffed",
       {"+OK 1 30\r\n", "+OK\r\n..a\r\n.b\r\n\r\n.\r\n", "+OK 1 30\r\n"},
       true,
       true,
       ".a\r\nb\r\n\r\n"},
      {"LF only", {"+OK 1 30\r\n", "+OK\nx\n.\n", "+OK 1 30\r\n"}, true, true, "x\r\n"},
      {"LIST says too big: refused unread",
       {"+OK 1 10001\r\n", "+OK 1 10001\r\n"},
       false,
       true,
       ""},
      {"LIST for another message", {"+OK 2 30\r\n"}, false, false, ""},
      {"LIST malformed", {"+OK lots\r\n"}, false, false, ""},
      {"RETR -ERR", {"+OK 1 30\r\n", "-ERR locked\r\n", "+OK 1 30\r\n"}, false, true, ""},
      {"more than LIST said, over the limit",
       {"+OK 1 30\r\n", "+OK\r\n" + big + "\r\n" + big + "\r\n" + big + "\r\n" + big + "\r\n.\r\n"},
       false,
       false,
       ""},
      {"a line longer than a reply line, within the message",  // minified HTML
       {"+OK 1 1502\r\n", "+OK\r\n" + std::string(1500, 'y') + "\r\n.\r\n", "+OK 1 1502\r\n"},
       true,
       true,
       std::string(1500, 'y') + "\r\n"},
      {"a line longer than the message may be",
       {"+OK 1 30\r\n", "+OK\r\n" + std::string(12000, 'y') + "\r\n.\r\n"},
       false,
       false,
       ""},
      {"a line that never ends",
       {"+OK 1 30\r\n", "+OK\r\n" + std::string(12000, 'y')},
       false,
       false,
       ""},
      {"no end marker, then silence", {"+OK 1 30\r\n", "+OK\r\nline\r\n"}, false, false, ""},
  };
  // The USER and PASS replies are put in front of each case's replies. The closing STAT reads the
  // case's last reply, or finds the fake silent when there is none.
  for (const Case& c : cases) {
    std::vector<std::string> replies = {kOk, kOk};
    replies.insert(replies.end(), c.replies.begin(), c.replies.end());
    test::FakePop3 fake(kOk, replies);
    std::string error;
    auto session = Pop3Session::open(fakeSettings(fake.port()), error);
    ASSERT_TRUE(session) << error;
    std::string message;
    EXPECT_EQ(session->retrieve(1, message), c.ok) << c.what << ": " << session->error();
    EXPECT_EQ(message, c.message) << c.what;
    int n = -1;
    uint64_t bytes = 0;
    EXPECT_EQ(session->stat(n, bytes), c.usableAfter) << c.what << ": " << session->error();
  }
}

// The whole flow of a tick, with the server hanging up after N replies, N = 0, 1, ...:
// every cut ends in a clean error, and only the full conversation succeeds.
TEST(Pop3Fake, EveryCutOfTheFlowFailsCleanly) {
  // The replies answer, in order, USER, PASS, STAT, LIST 1, RETR 1 with its body, DELE 1 and QUIT.
  const std::vector<std::string> full = {
      kOk, kOk,          "+OK 1 20\r\n", "+OK 1 20\r\n", "+OK\r\nFrom: a@x.org\r\n\r\nYes\r\n.\r\n",
      kOk, "+OK bye\r\n"};
  // Success means every step returns true and the retrieved message matches exactly.
  auto flow = [](Pop3Session& s) {
    int n = 0;
    uint64_t bytes = 0;
    std::string message;
    return s.stat(n, bytes) && s.retrieve(1, message) &&
           message == "From: a@x.org\r\n\r\nYes\r\n" && s.markDeleted(1) && s.quit();
  };
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    // cut runs from 0 to full.size() inclusive. Cuts 0 and 1 fail inside open, cut 2 fails at
    // STAT, and only the last run has every reply.
    test::FakePop3 fake(kOk, std::vector<std::string>(full.begin(), full.begin() + cut), true);
    std::string error;
    auto session = Pop3Session::open(fakeSettings(fake.port()), error);
    const bool ok = session && flow(*session);
    EXPECT_EQ(ok, cut == full.size()) << "cut after " << cut;
    if (!ok) {
      // When open fails the reason is in error; once a session exists it is in session->error().
      EXPECT_FALSE((session ? session->error() : error).empty()) << cut;
    }
  }
}

// A host alone gets port 110. An IPv6 address needs brackets, so a bare "::1" is refused. A port
// must be decimal digits from 1 to 65535 with nothing after them, and an empty host is refused.
TEST(Pop3Fake, ParseHost) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"mail.x.org", true, "mail.x.org", 110},
      {"mail.x.org:1110", true, "mail.x.org", 1110},
      {"[::1]:995", true, "::1", 995},
      {"[::1]", true, "::1", 110},
      {"mail.x.org:", false, "", 0},
      {"mail.x.org:0", false, "", 0},
      {"mail.x.org:65536", false, "", 0},
      {"mail.x.org:11a", false, "", 0},
      {":110", false, "", 0},
      {"", false, "", 0},
      {"::1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(parsePop3Host(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace vlt::mail
