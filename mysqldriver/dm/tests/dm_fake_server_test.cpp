// The client against a scripted fake server (fakeserver.h): a fake for what a real
// MySQL server will not do (odd protocol versions, old handshakes, broken framing,
// rogue and hostile replies).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakeserver.h"
#include "uMysqlClient.h"
#include "uMysqlErrors.h"
#include "uMysqlNet.h"
#include "uMysqlNewPassword.h"
#include "uMysqlVio.h"

namespace kestrix::dm {
namespace {

using namespace fake;

// Each make() builds a fresh fake transport with a greeting and a handler, gives it to a new
// client and sets fixed credentials. Tests then drive the client and inspect what the fake
// recorded in packets and opens.
class DmFakeServer : public ::testing::Test {
 protected:
  void make(const std::string& greet, FakeServerVio::Handler h = standardServer()) {
    auto vio = std::make_unique<FakeServerVio>();
    // A raw pointer taken before ownership moves into the client. It stays valid only while this
    // client lives, and the next make() replaces both.
    fake = vio.get();
    fake->greetingPacket = greet;
    fake->handler = std::move(h);
    client = std::make_unique<TMysqlClient>(std::move(vio));
    client->setHost("fake");
    client->setUser("alice");
    client->setPassword("secret");
  }
  // The password answer of the login packet (after the 4.1 header and the user).
  std::string passwordPart(size_t header = 32) const {
    // packets[0] is the first packet the client sent, the login. Tests pass 5 as the header size
    // for a pre-4.1 login.
    const std::string& login = fake->packets.at(0);
    return login.substr(header + 6);  // "alice" + NUL
  }
  void expectError(uint32_t number, const std::string& textStart) {
    EXPECT_EQ(client->errorNumber(), number);
    // Only the start of the message is compared, so any detail appended after it does not matter.
    EXPECT_EQ(client->errorMessage().substr(0, textStart.size()), textStart);
  }

  FakeServerVio* fake = nullptr;
  std::unique_ptr<TMysqlClient> client;
  // Query fills this result; tests expect it to be null after a failed statement or an OK reply.
  std::unique_ptr<TMysqlResult> result;
};

TEST_F(DmFakeServer, GreetingProtocolVersions) {
  // The greeting announces protocol version 11 while the client speaks 10, so the connect fails
  // before the client sends any packet.
  make(greeting(11, "9.0", kCaps41));
  EXPECT_FALSE(client->Connect());
  expectError(2007, "Protocol mismatch. Server Version = 11 Client Version = 10");
  EXPECT_FALSE(client->connected());
  EXPECT_TRUE(fake->packets.empty());

  // A protocol-9 greeting without kCaps41, answered by a pre-4.1 OK. The E2049 cases further down
  // show the client refusing such servers unless old passwords are allowed.
  make(greeting(9, "3.22.1", 0x1 | 0x4), standardServer({}, okPre41(false)));
  client->setAllowOldPasswords(true);
  EXPECT_TRUE(client->Connect()) << client->errorMessage();
  // Pre-4.1 login: 2-byte capabilities, 3-byte packet size, user, old scramble.
  EXPECT_EQ(client->clientCapabilities() & 0xC200, 0u);
  // The old scramble uses only the first 8 bytes of kScramble and is followed by two zero bytes.
  EXPECT_EQ(passwordPart(5), scrambleOld("secret", kScramble.substr(0, 8)) + '\0' + '\0');
}

TEST_F(DmFakeServer, EveryGreetingPrefixFailsCleanly) {
  const std::string full = greeting(10, "10.11.99-fake", kCaps41);
  // Tries every truncated greeting from 0 bytes up to one byte short of the full one; the test
  // only requires that a failed connect reports an error number.
  for (size_t len = 0; len < full.size(); ++len) {
    make(full.substr(0, len));
    const bool connected = client->Connect();
    if (!connected) {
      EXPECT_NE(client->errorNumber(), 0u) << "prefix " << len;
    }
  }
}

TEST_F(DmFakeServer, Server410GetsEightLettersXThenSecondRound) {
  std::string request = "\x01\x02\x03\x04";
  for (int i = 0; i < 20; ++i) request += static_cast<char>('a' + i);
  make(greeting(10, "4.1.0-alpha", kCaps41),
       [&](FakeServerVio& s, const std::string&, uint8_t seq) {
         s.reply(seq == 1 ? request : ok(), static_cast<uint8_t>(seq + 1));
       });
  ASSERT_TRUE(client->Connect()) << client->errorMessage();
  // To a 4.1.0 server the first answer is eight 'x' followed by two zero bytes; the real answer
  // goes in the client's second packet.
  EXPECT_EQ(passwordPart(), std::string("xxxxxxxx\0\0", 10));
  ASSERT_EQ(fake->packets.size(), 2u);
  EXPECT_EQ(fake->packets[1], answer410SecondRound("secret", request));
}

TEST_F(DmFakeServer, OldScrambleRequestGetsNineBytes) {
  make(greeting(10, "5.0.99", kCaps41), [](FakeServerVio& s, const std::string&, uint8_t seq) {
    // A one-byte 0xFE reply to the login asks for the old scramble.
    s.reply(seq == 1 ? std::string(1, '\xFE') : ok(), static_cast<uint8_t>(seq + 1));
  });
  client->setAllowOldPasswords(true);
  ASSERT_TRUE(client->Connect()) << client->errorMessage();
  ASSERT_EQ(fake->packets.size(), 2u);
  EXPECT_EQ(fake->packets[1], scrambleOld("secret", kScramble.substr(0, 8)) + '\0');
  // The extra packet is 9 bytes: the 8-byte old scramble and a NUL.
  EXPECT_EQ(fake->packets[1].size(), 9u);
  // The login itself still carried the 20-byte 4.1 answer, after its length byte 0x14 and before a
  // NUL.
  EXPECT_EQ(passwordPart(), '\x14' + scramble41("secret", kScramble) + '\0');
}

TEST_F(DmFakeServer, EmptyPasswordIsOneZeroByteInBothForms) {
  // Runs once with kCaps41 and once with the bare capabilities of a pre-4.1 server, whose login
  // header is 5 bytes instead of 32.
  for (uint32_t caps : {kCaps41, uint32_t{0x1 | 0x4}}) {
    make(greeting(10, "5.0.99", caps), standardServer({}, caps == kCaps41 ? ok() : okPre41(false)));
    client->setPassword("");
    ASSERT_TRUE(client->Connect()) << client->errorMessage();
    EXPECT_EQ(passwordPart(caps == kCaps41 ? 32 : 5), std::string("\0\0", 2));
  }
}

// The server's sql_mode NO_BACKSLASH_ESCAPES (set globally or by a statement) arrives as
// status flag 0x200 of the greeting and of every OK and end-of-rows reply.
TEST_F(DmFakeServer, NoBackslashEscapesFollowsTheStatusFlags) {
  // An OK payload: the marker, the affected-row count and the insert id as single zero bytes, then
  // a two-byte status and a two-byte warning count.
  auto okWith = [](uint16_t status) {
    std::string p("\0\0\0", 3);
    putUint(p, status, 2);
    putUint(p, 0, 2);
    return p;
  };
  // An end-of-rows payload: the 0xFE marker, two zero bytes, then a two-byte status.
  auto eofWith = [](uint16_t status) {
    std::string p("\xFE\0\0", 3);
    putUint(p, status, 2);
    return p;
  };
  const std::string version = "10.11.99-fake";
  std::string greet = greeting(10, version, kCaps41);
  // The status follows protocol, version, thread id, scramble, capabilities, charset.
  greet[1 + version.size() + 1 + 4 + 9 + 2 + 1 + 1] = '\x02';  // 0x202

  const std::string column = lcs("def") + lcs("") + lcs("") + lcs("") + lcs("v") + lcs("") +
                             lcs(std::string("\x2D\0\x10\0\0\0\xFD\0\0\0\0\0", 12));
  make(greet, [&](FakeServerVio& s, const std::string& p, uint8_t seq) {
    // seq != 0 is the login and 14 is a ping; both replies report the flag as set.
    if (seq != 0) return s.reply(okWith(0x202), static_cast<uint8_t>(seq + 1));  // login
    if (p[0] == 14) return s.reply(okWith(0x202), 1);
    // The statement that turns the mode off gets status 0x002.
    if (p == "\x03set sql_mode=''") return s.reply(okWith(0x002), 1);
    uint8_t n = 1;
    // A column count, a description, an end marker with the flag clear, one row "x", and a final
    // end marker with the flag set. The client must take the flag from the last end marker.
    for (const auto& r : {std::string("\x01"), column, eofWith(0x002), lcs("x"), eofWith(0x202)}) {
      s.reply(r, n++);
    }
  });
  EXPECT_FALSE(client->noBackslashEscapes()) << "no session yet";
  ASSERT_TRUE(client->Connect()) << client->errorMessage();
  EXPECT_TRUE(client->noBackslashEscapes()) << "from the login's OK";
  client->setReconnect(false);  // no pings: each reply below is the query's own
  ASSERT_TRUE(client->Query("set sql_mode=''", result)) << client->errorMessage();
  EXPECT_FALSE(client->noBackslashEscapes()) << "from the statement's OK";
  ASSERT_TRUE(client->Query("select 'x'", result)) << client->errorMessage();
  EXPECT_TRUE(client->noBackslashEscapes()) << "from the end of the rows";
  client->Close();
  EXPECT_FALSE(client->noBackslashEscapes()) << "no session any more";
}

TEST_F(DmFakeServer, Pre41ResultSet) {
  // Pre-4.1 descriptions: table, name, length (3 bytes), type, flags (2 with the
  // long-flag capability) + decimals; a one-byte end marker.
  const std::string id = lcs("t") + lcs("id") + lcs(std::string("\x0B\0\0", 3)) + lcs("\x03") +
                         lcs(std::string("\x03\x40\0", 3));
  const std::string ts = lcs("t") + lcs("ts") + lcs(std::string("\x0E\0\0", 3)) + lcs("\x07") +
                         lcs(std::string("\0\0\0", 3)) + lcs("dflt");
  // The long-flag capability is among these bits, so flags take two bytes.
  make(greeting(10, "4.0.20", 0x1 | 0x4 | 0x2000),
       standardServer(
           [&](FakeServerVio& s, const std::string&) {
             uint8_t seq = 1;
             for (const auto& p : {std::string("\x02"), id, ts, std::string("\xFE"),
                                   std::string("\x01") + "5\xFB", std::string("\xFE")}) {
               s.reply(p, seq++);
             }
           },
           okPre41(true)));
  client->setAllowOldPasswords(true);
  ASSERT_TRUE(client->Query("SELECT id, ts FROM t", result)) << client->errorMessage();
  EXPECT_EQ(client->clientCapabilities() & 0x200, 0u) << "pre-4.1 protocol";
  ASSERT_TRUE(result);
  ASSERT_EQ(result->fieldCount(), 2u);
  const TMysqlField* f = result->field(0);
  EXPECT_EQ(f->table, "t");
  EXPECT_EQ(f->name, "id");
  EXPECT_EQ(f->length, 11u);
  EXPECT_EQ(f->type, 3u);
  EXPECT_EQ(f->flags, 0x4003u | 0x8000u);
  EXPECT_EQ(result->field(1)->flags, 0x8000u) << "a 14-wide time stamp counts as numeric";
  EXPECT_EQ(result->field(1)->def, "dflt");
  EXPECT_STREQ(result->value(0), "5");
  EXPECT_EQ(result->value(1), nullptr);
  // After this select, the affected-row count equals the number of rows read.
  EXPECT_EQ(client->affectedRows(), 1u);
}

TEST_F(DmFakeServer, WrongSequenceNumberIsLostConnection) {
  // Every reply carries sequence number 5 instead of the next number in order.
  make(greeting(10, "5.5.0", kCaps41),
       [](FakeServerVio& s, const std::string&, uint8_t) { s.reply(ok(), 5); });
  EXPECT_FALSE(client->Connect());
  expectError(2013, "Lost connection to MySQL server during query");
  EXPECT_FALSE(client->connected());
}

TEST_F(DmFakeServer, ErrorReplies) {
  const struct {
    std::string reply;
    uint32_t number;
    std::string text, state;
  } cases[] = {
      {err(1045, "Access denied for user 'alice'", "28000"), 1045, "Access denied for user 'alice'",
       "28000"},
      {err(1040, "Too many connections"), 1040, "Too many connections", "HY000"},
      {err(0, "zero is not success"), 2000, "zero is not success", "HY000"},
      {std::string("\xFF\x01", 2), 2000, "Unknown MySQL error", "HY000"},
      {err(1105, std::string(300, 'e'), "HY001"), 1105, std::string(199, 'e'), "HY001"},
  };
  // Error number 0 becomes 2000 and keeps its text. A packet holding only the marker and one byte
  // becomes 2000 with the table's text. A 300-character message is cut to 199 characters. The two
  // cases given no state expect HY000.
  for (const auto& c : cases) {
    make(greeting(10, "5.5.0", kCaps41), [&](FakeServerVio& s, const std::string&, uint8_t seq) {
      s.reply(c.reply, static_cast<uint8_t>(seq + 1));
    });
    EXPECT_FALSE(client->Connect());
    EXPECT_EQ(client->errorNumber(), c.number);
    EXPECT_EQ(client->errorMessage(), c.text);
    EXPECT_EQ(client->sqlState(), c.state);
    EXPECT_FALSE(client->connected());
  }
}

TEST_F(DmFakeServer, TlsWantedButNotOfferedSendsNoCredentials) {
  make(greeting(10, "5.5.0", kCaps41));
  client->setUseTLS(true);
  EXPECT_FALSE(client->Connect());
  EXPECT_EQ(client->errorNumber(), 2026u);
  // TLS is wanted but the greeting does not offer it. The connect fails with 2026, and the login,
  // with its password answer, is never sent.
  EXPECT_TRUE(fake->packets.empty());
  EXPECT_TRUE(client->useTLS()) << "TLS stays wanted: no silent downgrade next time";
}

TEST_F(DmFakeServer, CompressionOnlyWhenOffered) {
  make(greeting(10, "5.5.0", kCaps41));
  client->setCompression(true);
  ASSERT_TRUE(client->Connect());
  // kCaps41 does not offer compression (later cases add kCompress for that), so the client leaves
  // bit 0x20 clear.
  EXPECT_EQ(client->clientCapabilities() & 0x20, 0u);
}

TEST_F(DmFakeServer, OkReplyWithEightByteCounts) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio& s, const std::string&) {
         // Both counts are above 2^32, so the OK carries them as 8-byte length codes.
         s.reply(ok(0x123456789Aull, 0xFFFFFFFFFFull), 1);
       }));
  ASSERT_TRUE(client->Query("UPDATE t SET a = 1", result)) << client->errorMessage();
  // An OK reply produces no result object.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(client->affectedRows(), 0x123456789Aull);
  EXPECT_EQ(client->insertId(), 0xFFFFFFFFFFull);
}

TEST_F(DmFakeServer, PacketOf16MiBIsRefused) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio& s, const std::string&) {
         // A header declares 0xFFFFFF bytes and only 100 follow. The client refuses it with 2020
         // and drops the connection.
         s.queueRaw(FakeServerVio::header(0xFFFFFF, 1) + std::string(100, 'x'));
       }));
  EXPECT_FALSE(client->Query("SELECT huge", result));
  expectError(2020, "Got packet bigger than 'max_allowed_packet'");
  EXPECT_FALSE(client->connected());

  make(greeting(10, "5.5.0", kCaps41));
  ASSERT_TRUE(client->Connect());
  // With the command byte the statement is 0xFFFFFF + 1 bytes long. It fails with 1153 before
  // anything is sent.
  const std::string tooBig(0xFFFFFF, 'a');
  EXPECT_FALSE(client->Query(tooBig, result));
  EXPECT_EQ(client->errorNumber(), 1153u);
  EXPECT_TRUE(client->connected()) << "nothing was sent, the session stays usable";
}

TEST_F(DmFakeServer, LocalFileRequestsNotNamedByTheStatementAreRefused) {
  const struct {
    std::string sql, requested;
    uint32_t number;
  } cases[] = {
      {"SELECT 1", "/etc/passwd", 2068},
      {"LOAD DATA LOCAL INFILE '/tmp/mine.csv' INTO TABLE t", "/etc/passwd", 2068},
      {"LOAD DATA LOCAL INFILE '/tmp/mine.csv' INTO TABLE t", "/tmp/mine.csv2", 2068},
      {"load data local infile '/nonexistent/dm-fake.csv' into table t", "/nonexistent/dm-fake.csv",
       29},
      {"LOAD DATA LOW_PRIORITY LOCAL INFILE '/nonexistent/it''s' INTO TABLE t", "/nonexistent/it's",
       29},
      {"LOAD DATA /* c */ LOCAL INFILE \"/nonexistent/a\\\"b\" INTO TABLE t", "/nonexistent/a\"b",
       29},
  };
  // The server may only get the file that the statement names: any other request fails with 2068,
  // and a named file that cannot be read fails with 29. The name is taken with '' and \"
  // unescaped, keywords in any case, and a comment or LOW_PRIORITY in between.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    make(greeting(10, "5.5.0", kCaps41), [&](FakeServerVio& s, const std::string& p, uint8_t seq) {
      // seq 1 is the login and 14 is a ping. A query (3) is answered with 0xFB and the requested
      // name, which is the local-file request.
      if (seq == 1 || p[0] == 14) return s.reply(ok(), static_cast<uint8_t>(seq + 1));
      if (p[0] == 3) return s.reply("\xFB" + c.requested, 1);
      s.reply(ok(), static_cast<uint8_t>(seq + 1));  // after the (empty) file
    });
    EXPECT_FALSE(client->Query(c.sql, result));
    EXPECT_EQ(client->errorNumber(), c.number) << client->errorMessage();
    EXPECT_NE(client->errorMessage().find(c.requested), std::string::npos);
    // In every case the client answers the request with one empty packet, so the server's next
    // reply keeps the session in step.
    EXPECT_EQ(fake->packets.back(), "") << "one empty packet instead of a file";
    EXPECT_TRUE(client->connected()) << "the session stays in step";
  }
}

TEST_F(DmFakeServer, MalformedResultsEndCleanly) {
  // A 4.1 description: catalog, database, table, original table, name and original name, then a
  // 12-byte fixed part.
  const std::string col = lcs("def") + lcs("db") + lcs("t") + lcs("t") + lcs("c") + lcs("c") +
                          lcs(std::string("\x21\0\x10\0\0\0\xFD\0\0\0\0\0", 12));
  const std::vector<std::vector<std::string>> replies = {
      {"\xFF"},                          // lone error marker
      {std::string("\xFC\x88\x13", 3)},  // 5000 columns
      {"\x01",
       "\x03"
       "def"},                    // description cut short
      {"\x01", col, col, eof()},  // more descriptions than columns
      {"\x01", col, eof(),
       "\x05"
       "ab"},                                                          // value runs past its row
      {"\x01", col, eof(), std::string("\xFE\x01\0\0\0\0\0\0\0", 9)},  // 8-byte length past row
      {"\x01", col, eof(), "\xFF"},                                    // not a length
      {"\x02", col, eof()},  // fewer descriptions than columns
  };
  // Each reply must fail the query with an error number and leave no result.
  for (const auto& r : replies) {
    make(greeting(10, "5.5.0", kCaps41), standardServer([&](FakeServerVio& s, const std::string&) {
           uint8_t seq = 1;
           for (const auto& p : r) s.reply(p, seq++);
         }));
    EXPECT_FALSE(client->Query("SELECT c FROM t", result));
    EXPECT_NE(client->errorNumber(), 0u);
    EXPECT_EQ(result, nullptr);
  }
}

TEST_F(DmFakeServer, PingBeforeTheQueryReopensADroppedSession) {
  int pings = 0;
  make(greeting(10, "5.5.0", kCaps41), [&](FakeServerVio& s, const std::string& p, uint8_t seq) {
    if (seq != 0) return s.reply(ok(), static_cast<uint8_t>(seq + 1));
    // Ping 1 precedes DO 1 and ping 2 gets no answer. The test expects a second open and a third
    // ping before DO 2 succeeds.
    if (p[0] == 14 && ++pings == 2) return;  // the session is gone: no answer
    s.reply(ok(), 1);
  });
  client->setPingBeforeQuery(true);
  ASSERT_TRUE(client->Query("DO 1", result));
  ASSERT_TRUE(client->Query("DO 2", result)) << client->errorMessage();
  EXPECT_EQ(fake->opens, 2);
  EXPECT_EQ(pings, 3);

  client->setReconnect(false);
  // With reconnect off, a closed client fails with 2006 and opens nothing.
  client->Close();
  EXPECT_FALSE(client->Query("DO 3", result));
  expectError(2006, "MySQL server has gone away");
  EXPECT_EQ(fake->opens, 2);
}

// A Galera node outside the primary component answers every statement with 1047: with
// a host list the session moves on to the next server, and a statement refused outside
// a transaction runs there; inside a transaction it fails (the node dropped the
// transaction), and the next transaction starts on the next server. One server: the
// refusal is the answer.
TEST_F(DmFakeServer, AClusterNodeThatRefusesWorkIsLeftForTheNextServer) {
  const std::string refusal =
      err(1047, "WSREP has not yet prepared node for application use", "08S01");
  std::string inTransaction = ok();
  inTransaction[19] = 3;  // status: in a transaction, autocommit
  // node(n) refuses every statement except BEGIN on the connection that the fake's opens counts as
  // n. BEGIN is answered with the in-transaction status, and other statements with a plain OK.
  const auto node = [&](int refusingOpen) {
    return [&, refusingOpen](FakeServerVio& s, const std::string& p, uint8_t seq) {
      if (seq != 0) return s.reply(ok(), static_cast<uint8_t>(seq + 1));
      if (s.opens == refusingOpen && p.find("BEGIN") == std::string::npos) {
        return s.reply(refusal, 1);
      }
      s.reply(p.find("BEGIN") != std::string::npos ? inTransaction : ok(), 1);
    };
  };
  make(greeting(10, "10.11.6-MariaDB", kCaps41), node(1));
  client->setHost("node1:3306,node2:3306");
  ASSERT_TRUE(client->Query("DO 1", result)) << client->errorMessage();
  EXPECT_EQ(fake->opens, 2) << "the refused statement ran on the next server";

  make(greeting(10, "10.11.6-MariaDB", kCaps41), node(1));
  client->setHost("node1:3306,node2:3306");
  ASSERT_TRUE(client->Query("BEGIN", result)) << client->errorMessage();
  EXPECT_FALSE(client->Query("DO 2", result));
  expectError(1047, "WSREP has not yet prepared node");
  EXPECT_FALSE(client->Query("ROLLBACK", result)) << "the transaction is gone";
  ASSERT_TRUE(client->Query("BEGIN", result)) << client->errorMessage();
  ASSERT_TRUE(client->Query("DO 3", result)) << client->errorMessage();
  EXPECT_EQ(fake->opens, 2);

  make(greeting(10, "10.11.6-MariaDB", kCaps41), node(1));
  client->setHost("node1");
  EXPECT_FALSE(client->Query("DO 4", result));
  expectError(1047, "WSREP has not yet prepared node");
  // With a single host there is no second open, and the refusal is the result.
  EXPECT_EQ(fake->opens, 1);

  // A read that timed out waiting for the node to catch up with the cluster (1205):
  // outside a transaction it goes to the next server; any other statement that timed
  // out waited for a lock, and its time-out is the answer.
  const std::string timeout = err(1205, "Lock wait timeout exceeded", "HY000");
  const auto slowNode = [&](FakeServerVio& s, const std::string&, uint8_t seq) {
    if (seq != 0) return s.reply(ok(), static_cast<uint8_t>(seq + 1));
    // Every statement on the first connection times out; later connections answer OK.
    s.reply(s.opens == 1 ? timeout : ok(), 1);
  };
  make(greeting(10, "10.11.6-MariaDB", kCaps41), slowNode);
  client->setHost("node1:3306,node2:3306");
  // The leading blank and the lower case still make it a read, so it moves on to the second
  // server.
  ASSERT_TRUE(client->Query(" select VAL from WF_SETTINGS", result)) << client->errorMessage();
  EXPECT_EQ(fake->opens, 2);
  make(greeting(10, "10.11.6-MariaDB", kCaps41), slowNode);
  client->setHost("node1:3306,node2:3306");
  EXPECT_FALSE(client->Query("update T set A = 1", result));
  expectError(1205, "Lock wait timeout");
  // "selected()" only begins with the letters of select, so its timeout is the answer and no new
  // connection opens.
  EXPECT_FALSE(client->Query("selected()", result)) << "not a select";
  EXPECT_EQ(fake->opens, 1);
}

// ---- hostile exchanges ----

// Frames payloads as consecutive packets from sequence number `seq`.
std::string packetsFrom(const std::vector<std::string>& payloads, uint8_t seq = 1) {
  // Each payload is framed with the next number; the uint8_t wraps after 255.
  std::string out;
  for (const auto& p : payloads) out += frame(p, seq++);
  return out;
}

// A result set of VAR_STRING columns; rows are raw row payloads.
std::vector<std::string> resultSet(const std::vector<std::string>& columns,
                                   const std::vector<std::string>& rows,
                                   const std::string& endMarker = eof()) {
  // The column count is written as one byte, so this only builds result sets of up to 250 columns.
  std::vector<std::string> out{std::string(1, static_cast<char>(columns.size()))};
  for (const auto& c : columns) out.push_back(column41(c));
  out.push_back(eof());
  out.insert(out.end(), rows.begin(), rows.end());
  // The rows end with endMarker, which is eof() unless a case passes an 8-byte one.
  out.push_back(endMarker);
  return out;
}

// The rows of a result as "a,b;c,d" (NULL as NULL, long values as their size).
std::string render(TMysqlResult* r) {
  if (!r) return "no result";
  std::string out;
  // Walks the rows with the first(), eof() and next() cursor.
  for (r->first(); !r->eof(); r->next()) {
    if (!out.empty()) out += ';';
    for (uint32_t i = 0; i < r->fieldCount(); ++i) {
      if (i) out += ',';
      const char* v = r->value(i);
      const uint32_t n = r->length(i);
      // Values over 32 bytes are shown by their size, so multi-megabyte rows compare as short
      // strings.
      out += !v       ? std::string("NULL")
             : n > 32 ? "<" + std::to_string(n) + " bytes>"
                      : std::string(v, n);
    }
  }
  return out;
}

// Without a ping, a look at the socket before the second statement decides: a
// dropped session is re-opened (not inside a transaction), anything else the server
// sent unasked puts the session out of step.
TEST_F(DmFakeServer, ADroppedSessionIsFoundWithoutARoundTrip) {
  const std::string timeout = err(4031, "The client was disconnected by the server", "HY000");
  const struct {
    const char* what;
    std::string unasked;  // sent after the first statement's reply
    bool closes;          // and then the connection closes
    uint16_t status;      // the first reply's server status (1: in a transaction)
    std::string outcome;  // of the second statement: its rows or E<number>
    int opens;
  } cases[] = {
      {"nothing", "", false, 2, "2", 1},
      {"the connection closed", "", true, 2, "2", 2},
      {"an idle time-out error, then closed", frame(timeout, 0), true, 2, "2", 2},
      {"the same error numbered as a reply", frame(timeout, 2), true, 2, "2", 2},
      {"an OK nobody asked for", frame(ok(), 2), false, 2, "E2014", 1},
      {"closed inside a transaction", "", true, 3, "E2006", 1},
      {"an error inside a transaction", frame(timeout, 2), true, 3, "E4031", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int queries = 0;
    make(greeting(10, "5.5.0", kCaps41), standardServer([&](FakeServerVio& s, const std::string&) {
           if (++queries == 1) {
             std::string first = ok();
             // The byte 4 from the end is read here as the status's low byte. 3 sets the
             // in-transaction bit named in the case fields, and 2 leaves it clear.
             first[first.size() - 4] = char(c.status);
             s.reply(first, 1);
             // The unasked bytes arrive only after the reply, and closedByServer then ends the
             // connection.
             s.queueLater(c.unasked);
             s.closedByServer = c.closes;
             return;
           }
           // The second statement's answer: one column and a single row "2".
           s.queueRaw(packetsFrom(resultSet({"a"}, {lcs("2")})));
         }));
    ASSERT_TRUE(client->Query("UPDATE t SET a = 1", result)) << client->errorMessage();
    const bool ok = client->Query("SELECT a FROM t", result);
    EXPECT_EQ(ok ? render(result.get()) : "E" + std::to_string(client->errorNumber()), c.outcome)
        << client->errorMessage();
    EXPECT_EQ(fake->opens, c.opens);
    int pings = 0;
    // A ping is the single byte 0x0E. None may appear, so the check before the statement looks
    // only at the local socket.
    for (const auto& p : fake->packets) pings += p == "\x0E";
    EXPECT_EQ(pings, 0) << "no round trip to find out";
  }
}

TEST_F(DmFakeServer, LostReplyToAQueryIsNotRunAgain) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio&, const std::string&) {
         // The query arrives, then the connection dies without a reply.
       }));
  EXPECT_FALSE(client->Query("INSERT INTO t VALUES (1)", result));
  expectError(2013, "Lost connection to MySQL server during query");
  int queries = 0;
  // Query packets start with 3. Exactly one means the insert was not sent again after its reply
  // was lost.
  for (const auto& p : fake->packets) queries += !p.empty() && p[0] == 3;
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(fake->opens, 1);
}

// One exchange: the login is answered by `login`, then every command the client
// sends (a ping before each statement, then the statement) gets the next of
// `answers` as raw bytes (none left: the server goes silent and closes). Each of
// `outcomes` is one "SELECT x" statement's outcome: its rows, or "E<number>".
struct Exchange {
  const char* what;
  std::vector<std::string> answers;
  std::vector<std::string> outcomes;
  // The defaults give a 4.1 server that answers the login with OK at sequence 2.
  struct Setup {
    uint32_t caps = kCaps41;
    bool compressed = false;
    std::string login = frame(ok(), 2);
    std::string greet = {};  // instead of the standard greeting
    int clientPackets = -1;  // when not -1: how many packets the client may have sent
    bool allowOldPasswords = false;
  } setup = {};
};

std::string oneBigRow(size_t packetLength) {
  // A single value whose length field takes 4 bytes (253 + 3).
  return lcs(std::string(packetLength - 4, 'v'));
}

std::vector<Exchange> hostileExchanges() {
  const std::string okPing = frame(ok(), 1);
  // A pre-4.1 description of column c: length 10 in 3 bytes, type 0xFD, and two flag bytes.
  const std::string pre41Col = lcs("t") + lcs("c") + lcs(std::string("\x0A\0\0", 3)) + lcs("\xFD") +
                               lcs(std::string("\0\0", 2));
  // The name replaced by the NULL marker, everything else in place.
  std::string nullName = column41("c");
  // Skips the catalog, database, table and original table, then replaces lcs("c"), which is two
  // bytes, with the NULL marker 0xFB.
  nullName.replace(lcs("def").size() + lcs("db").size() + 2 * lcs("t").size(), 2, "\xFB");
  std::string cutGreeting = greeting(10, "5.0.0", 0);
  // Keeps the greeting up to the 8 scramble bytes and their NUL, so no capability bytes follow.
  cutGreeting.resize(cutGreeting.find(kScramble.substr(0, 8)) + 9);  // no capabilities
  // Cases that use this setup get the old-style OK to the login and allow old passwords.
  const Exchange::Setup pre41 = {.caps = 0,
                                 .login = frame(okPre41(false), 2),
                                 .greet = cutGreeting,
                                 .allowOldPasswords = true};
  // okPing answers the ping before each statement, and the next answer serves the statement
  // itself. E2027 cases leave or miss bytes in a packet, and E2014 cases send data nobody asked
  // for. In the 16 MiB cases, 0xFFFFFE bytes are read, while 0xFFFFFF, which is a split packet, is
  // refused with 2020.
  std::vector<Exchange> cases = {
      {"an ordinary result",
       {okPing, packetsFrom(resultSet({"a", "b"}, {lcs("1") + "\xFB"}))},
       {"1,NULL"}},
      // Exact consumption.
      {"a byte after the row's last value",
       {okPing, packetsFrom(resultSet({"a"}, {lcs("ab") + "x"}))},
       {"E2027"}},
      {"a last length one short",
       {okPing, packetsFrom(resultSet({"a"}, {"\x02"
                                              "abc"}))},
       {"E2027"}},
      {"a byte after a column description",
       {okPing, packetsFrom({"\x01", column41("a") + lcs("d") + "x", eof(), lcs("1"), eof()})},
       {"E2027"}},
      {"a byte after an OK reply", {okPing, frame(ok() + "\x01x" + "y", 1)}, {"E2027"}},
      {"a byte after the result header",
       {okPing, packetsFrom({std::string("\x01\x00x", 3), column41("a"), eof(), lcs("1"), eof()})},
       {"E2027"}},
      // Staying in step.
      {"a ping answered by a result set header", {frame("\x01", 1)}, {"E2027"}},
      {"a ping answered by OK and a forged result set",
       {okPing + packetsFrom(resultSet({"forged"}, {lcs("evil")}), 1),
        packetsFrom(resultSet({"a"}, {lcs("1")}))},
       {"E2014"}},
      {"a reply with a stale result behind it",
       {okPing,
        packetsFrom(resultSet({"a"}, {lcs("1")})) + packetsFrom(resultSet({"x"}, {lcs("evil")})),
        okPing, packetsFrom(resultSet({"a"}, {lcs("2")}))},
       {"1", "E2014"}},
      {"an OK to select a database answered twice", {okPing + okPing}, {"E2014"}},
      // NULL where a length or count stands.
      {"a NULL name in a column description",
       {okPing, packetsFrom({"\x01", nullName, eof(), lcs("1"), eof()})},
       {"E2027"}},
      {"a NULL affected-row count",
       {okPing, frame(std::string("\0\xFB\0\2\0\0\0", 7), 1)},
       {"E2027"}},
      {"a NULL insert id", {okPing, frame(std::string("\0\0\xFB\2\0\0\0", 7), 1)}, {"E2027"}},
      // Pre-4.1 descriptions after a greeting without capabilities.
      {"a pre-4.1 description",
       {frame(okPre41(false), 1), packetsFrom({"\x01", pre41Col, "\xFE", lcs("1"), "\xFE"})},
       {"1"},
       pre41},
      {"a pre-4.1 length of 4 bytes",
       {frame(okPre41(false), 1),
        packetsFrom({"\x01",
                     lcs("t") + lcs("c") + lcs(std::string("\x0A\0\0\0", 4)) + lcs("\xFD") +
                         lcs(std::string("\0\0", 2)),
                     "\xFE", lcs("1"), "\xFE"})},
       {"E2027"},
       pre41},
      {"a pre-4.1 description with a byte after it",
       {frame(okPre41(false), 1),
        packetsFrom({"\x01", pre41Col + lcs("dflt") + "x", "\xFE", lcs("1"), "\xFE"})},
       {"E2027"},
       pre41},
      {"pre-4.1 flags of 3 bytes without the long-flag capability",
       {frame(okPre41(false), 1),
        packetsFrom({"\x01",
                     lcs("t") + lcs("c") + lcs(std::string("\x0A\0\0", 3)) + lcs("\xFD") +
                         lcs(std::string("\0\0\0", 3)),
                     "\xFE", lcs("1"), "\xFE"})},
       {"E2027"},
       pre41},
      // Valid replies.
      {"an end marker of 8 bytes",
       {okPing, packetsFrom(resultSet({"a"}, {lcs("1")}, std::string("\xFE\0\0\2\0\0\0\0", 8)))},
       {"1"}},
      {"a packet of 16 MiB - 2 bytes",
       {okPing, packetsFrom(resultSet({"a"}, {oneBigRow(0xFFFFFE)}))},
       {"<16777210 bytes>"}},
      {"a packet of 16 MiB - 1 bytes (a split packet)",
       {okPing, packetsFrom(resultSet({"a"}, {oneBigRow(0xFFFFFF)}))},
       {"E2020"}},
      // Compressed protocol.
      {"a compressed result",
       {block(okPing, 1), block(packetsFrom(resultSet({"a"}, {lcs("1")})), 1, true)},
       {"1"},
       {.caps = kCaps41 | kCompress, .compressed = true}},
      {"compressed packets with wrong inner numbers",
       {block(okPing, 1), block(frame("\x01", 1) + frame(column41("a"), 1) + frame(eof(), 1) +
                                    frame(lcs("1"), 1) + frame(eof(), 1),
                                1)},
       {"E2013"},
       {.caps = kCaps41 | kCompress, .compressed = true}},
      {"a compressed block of nearly 16 MiB",
       {block(okPing, 1), block(packetsFrom(resultSet({"a"}, {oneBigRow(0xFFFF80)})), 1, true)},
       {"<" + std::to_string(0xFFFF80 - 4) + " bytes>"},
       {.caps = kCaps41 | kCompress, .compressed = true}},
      // The weak pre-4.1 scramble.
      {"a request for the old scramble after the login",
       {},
       {"E2049"},
       {.login = frame("\xFE", 2), .clientPackets = 1}},
      {"a server without secure authentication",
       {},
       {"E2049"},
       {.caps = 0x1 | 0x4 | 0x200, .clientPackets = 0}},
  };
  return cases;
}

TEST_F(DmFakeServer, HostileExchanges) {
  for (const Exchange& e : hostileExchanges()) {
    const Exchange::Setup& c = e.setup;
    SCOPED_TRACE(e.what);
    size_t next = 0;
    make(c.greet.empty() ? greeting(10, "10.11.99-fake", c.caps) : c.greet,
         [&](FakeServerVio& s, const std::string&, uint8_t seq) {
           // After the login, compressing is switched on if the case asks for it. From then on
           // every packet goes to the answers, whatever its sequence number.
           if (seq != 0 && !s.compressing) {  // the login
             s.queueRaw(c.login);
             s.compressing = c.compressed;
             return;
           }
           // One answer per command the client sends; when none are left, nothing is queued.
           if (next < e.answers.size()) s.queueRaw(e.answers[next++]);
         });
    client->setCompression(c.compressed);
    client->setAllowOldPasswords(c.allowOldPasswords);
    client->setPingBeforeQuery(true);  // the script answers a ping before each statement
    for (size_t i = 0; i < e.outcomes.size(); ++i) {
      SCOPED_TRACE("statement " + std::to_string(i + 1));
      const bool ok = client->Query("SELECT x", result);
      const std::string outcome =
          ok ? render(result.get()) : "E" + std::to_string(client->errorNumber());
      EXPECT_EQ(outcome, e.outcomes[i]) << client->errorMessage();
      if (!ok) {
        EXPECT_EQ(result, nullptr);
      }
    }
    if (c.clientPackets >= 0) {
      // For the E2049 cases only the login (1) or nothing at all (0) went out, so no old scramble
      // was sent.
      EXPECT_EQ(fake->packets.size(), size_t(c.clientPackets));
    }
  }
}

// Packet layer over a loopback transport: what one side writes, the other reads.
class LoopVio : public MemoryVio {
 public:
  // One buffer serves both directions: write appends to it, and read takes from pos onward.
  std::string bytes;
  size_t pos = 0;
  int open(const std::string&, uint32_t, uint32_t) override {
    open_ = true;
    return 0;
  }
  long read(void* buf, size_t size) override {
    // Returning 0 at the end means the stream is over.
    if (pos >= bytes.size()) return 0;
    // Hand out at most 1000 bytes a call to exercise partial reads.
    const size_t n = std::min({size, bytes.size() - pos, size_t{1000}});
    std::memcpy(buf, bytes.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  }
  long write(const void* buf, size_t size) override {
    bytes.append(static_cast<const char*>(buf), size);
    return static_cast<long>(size);
  }
};

class DmNet : public ::testing::Test {
 protected:
  DmNet() {
    auto v = std::make_unique<LoopVio>();
    loop = v.get();
    net = std::make_unique<TMysqlNet>(std::move(v));
    // The net stays open across the test; each test resets pos, compression and sequence itself.
    net->open("loop", 0, 0);
  }
  std::string readBack() {
    const uint8_t* p = nullptr;
    const long n = net->readPacket(p);
    // A negative length from readPacket shows as "<fail>".
    return n < 0 ? "<fail>" : std::string(reinterpret_cast<const char*>(p), n);
  }
  LoopVio* loop;
  std::unique_ptr<TMysqlNet> net;
};

TEST_F(DmNet, CompressedCommandsSmallAsTheyAreLargeCompressed) {
  net->setCompression(true);
  const std::string small(39, 's'), large(10000, 'r');
  ASSERT_TRUE(net->writeCommand(3, small.data(), small.size()));
  // 7-byte header: compressed length 44 (4 + 1 + 39), sequence 0, uncompressed length 0.
  EXPECT_EQ(loop->bytes.substr(0, 7), std::string("\x2C\0\0\0\0\0\0", 7));
  // Inside the block, the 40-byte payload (command 3 plus 39 bytes) goes out with length 0x28 at
  // sequence 0. It is not compressed, since the block header's uncompressed length is 0.
  EXPECT_EQ(loop->bytes.substr(7), std::string("\x28\0\0\0\x03", 5) + small);
  loop->bytes.clear();
  ASSERT_TRUE(net->writeCommand(3, large.data(), large.size()));
  const auto* h = reinterpret_cast<const uint8_t*>(loop->bytes.data());
  EXPECT_EQ(h[3], 1) << "the compressed sequence number advanced";
  // 10005 = the 4-byte packet header + the command byte + 10000 bytes.
  EXPECT_EQ(h[4] | h[5] << 8 | h[6] << 16, 10005) << "uncompressed length";
  EXPECT_LT(loop->bytes.size(), 1000u) << "repetitive text compresses";
  // Reading it back: the block and the packet inside it both carry number 1.
  net->resetSequence();
  // An empty packet at number 0, in a block at number 0, is put in front, so the written block and
  // its packet both come next at number 1.
  loop->bytes.insert(0, block(frame("", 0), 0));
  EXPECT_EQ(readBack(), "");
  EXPECT_EQ(readBack(), '\x03' + large);
}

TEST_F(DmNet, PacketsRoundTripWithSequenceNumbers) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    loop->bytes.clear();
    loop->pos = 0;
    net->setCompression(compressed);
    net->resetSequence();
    const std::vector<std::string> payloads = {"", "a", std::string(70000, 'b'),
                                               std::string(300, '\xFF')};
    for (int round = 0; round < 80; ++round) {  // more than 256 packets: the number wraps
      for (const auto& p : payloads) ASSERT_TRUE(net->writePacket(p.data(), p.size()));
    }
    ASSERT_TRUE(net->flush());
    // The reader must start from the numbers the writer started from.
    net->resetSequence();
    for (int round = 0; round < 80; ++round) {
      for (const auto& p : payloads) ASSERT_EQ(readBack(), p);
    }
    EXPECT_EQ(readBack(), "<fail>") << "end of stream";
    // Running out of data is reported as 2013.
    EXPECT_EQ(net->errorNumber(), 2013u);
  }
}

TEST_F(DmNet, EveryShorterStreamFailsCleanly) {
  for (bool compressed : {false, true}) {
    loop->bytes.clear();
    net->setCompression(compressed);
    net->resetSequence();
    const std::string payload(3000, 'p');
    ASSERT_TRUE(net->writePacket(payload.data(), payload.size()) && net->flush());
    const std::string full = loop->bytes;
    // Lengths up to 20 cover the headers byte by byte; beyond that, every 97th length samples the
    // payload.
    for (size_t len = 0; len < full.size(); len += (len < 20 ? 1 : 97)) {
      loop->bytes = full.substr(0, len);
      loop->pos = 0;
      // Reopening clears any state left by the previous prefix.
      net->close();
      net->open("loop", 0, 0);
      net->setCompression(compressed);
      EXPECT_EQ(readBack(), "<fail>") << "prefix " << len;
    }
  }
}

TEST_F(DmNet, CorruptCompressedDataFails) {
  net->setCompression(true);
  const std::string text(5000, 'c');
  ASSERT_TRUE(net->writePacket(text.data(), text.size()) && net->flush());
  // Byte 10 lies past the 7-byte block header, inside the compressed data.
  loop->bytes[10] ^= 0x55;
  net->resetSequence();
  EXPECT_EQ(readBack(), "<fail>");
  EXPECT_EQ(net->errorNumber(), 2013u);
}

// A header's declared length sizes the receive buffer only as the bytes arrive: a few
// bytes of a broken or hostile server cannot make the client reserve 16 MiB.
TEST_F(DmNet, DeclaredLengthsReserveOnlyWhatArrives) {
  const struct Case {
    const char* what;
    bool compressed;
    std::string bytes;
  } cases[] = {
      {"packet declaring 16 MiB - 2", false, FakeServerVio::header(0xFFFFFD, 0) + "abc"},
      {"block declaring 16 MiB - 1 compressed", true, std::string("\xFF\xFF\xFF\0\0\0\0abc", 10)},
      {"packet in a block declaring 16 MiB - 2", true,
       block(FakeServerVio::header(0xFFFFFD, 0) + "abc", 0)},
      {"block inflating 3 bytes to 16 MiB", true,
       std::string("\x03\0\0\0\xFF\xFF\xFF"
                   "abc",
                   10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net->close();
    net->open("loop", 0, 0);
    net->setCompression(c.compressed);
    net->resetSequence();
    loop->bytes = c.bytes;
    loop->pos = 0;
    EXPECT_EQ(readBack(), "<fail>");
    EXPECT_EQ(net->errorNumber(), 2013u);
    // After each failure the buffer stays under 1 MiB, although up to 16 MiB were declared.
    EXPECT_LT(net->bufferSize(), size_t{1} << 20);
  }
}

TEST(DmTransport, NoGreetingWithinTheTimeout) {
  // A listening socket that never accepts: the connect completes, nothing arrives.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the system pick a free port; getsockname reads it back for
  // the client.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  TMysqlClient c;
  c.setHost("127.0.0.1");
  c.setPort(ntohs(a.sin_port));
  c.setConnectTimeout(1);
  EXPECT_FALSE(c.Connect());
  // A connect that gets no greeting within the 1-second timeout reports 2003, with the host in the
  // text.
  EXPECT_EQ(c.errorNumber(), 2003u);
  EXPECT_EQ(c.errorMessage().rfind("Can't connect to MySQL server on '127.0.0.1' (", 0), 0u);
  EXPECT_FALSE(c.connected());
  ::close(fd);
}

// A listening loopback socket; port() tells where.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
};

TEST(DmTransport, KeepAliveProbesEveryConnectionSoon) {
  Listener server;
  TMysqlTcpVio vio;
  // A connection to the listener completes without an accept, so the socket options can be read
  // right after open.
  ASSERT_EQ(vio.open("127.0.0.1", server.port(), 0), 0);
  auto option = [&](int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    getsockopt(vio.socketHandle(), level, name, &v, &len);
    return v;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // Noticed within about 30 + 6 * 10 seconds of silence; a server that stops
  // acknowledging within 2 minutes.
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 6);
  // TCP_USER_TIMEOUT is in milliseconds: 120000 is the 2 minutes of the comment above.
  EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 120000);
}

// A real socket (an in-memory fake cannot go silent): the server greets, takes the
// login and never answers. With a read timeout the client gives up; without one
// (the default) keep-alive is what ends the wait.
TEST(DmTransport, ReadTimeoutEndsTheWaitForASilentServer) {
  Listener server;
  std::thread silent([&] {
    const int fd = accept(server.fd(), nullptr, nullptr);
    // The greeting goes out framed at sequence 0.
    const std::string g = frame(greeting(10, "10.11.99-silent", kCaps41), 0);
    send(fd, g.data(), g.size(), 0);
    char buf[512];
    recv(fd, buf, sizeof buf, 0);  // the login; then nothing
    recv(fd, buf, sizeof buf, 0);  // returns when the client closes
    ::close(fd);
  });
  TMysqlClient c;
  c.setHost("127.0.0.1");
  c.setPort(server.port());
  c.setUser("alice");
  // With a one-second read timeout, the wait for the reply to the login ends with 2013.
  c.setReadTimeout(1);
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 2013u);
  EXPECT_FALSE(c.connected());
  // The join comes after Connect because the thread's second recv only returns once the client has
  // closed its socket.
  silent.join();
}

TEST(DmTransport, UnknownHost) {
  TMysqlClient c;
  c.setHost("no-such-host.invalid");
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 2005u);
  // The message starts with the host name; the number after it varies, so only the prefix is
  // checked.
  EXPECT_EQ(c.errorMessage().rfind("Unknown MySQL Server Host 'no-such-host.invalid' (", 0), 0u);
}

TEST(DmTransport, NoHostGivenFailsWithoutError) {
  TMysqlClient c;
  // With no host set, Connect fails without setting an error number.
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 0u);
}

}  // namespace
}  // namespace kestrix::dm
