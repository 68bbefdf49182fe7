// The client against a scripted fake server: a fake for what a real MySQL server
// will not do (odd protocol versions, old handshakes, broken framing, rogue
// requests). The fake is a transport that parses what the client writes and
// answers each packet through a handler of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "uMysqlClient.h"
#include "uMysqlErrors.h"
#include "uMysqlNet.h"
#include "uMysqlNewPassword.h"
#include "uMysqlVio.h"

namespace kestrix::dm {
namespace {

// Everything but TLS and compression, which the fake does not speak.
constexpr uint32_t kCaps41 = 0xF7FF & ~0x800 & ~0x20;
const std::string kScramble = "ABCDEFGHabcdefgh1234";

std::string lcs(const std::string& s) {
  std::string out;
  if (s.size() < 251) {
    out += static_cast<char>(s.size());
  } else {
    out += static_cast<char>(252);
    putUint(out, s.size(), 2);
  }
  return out + s;
}

std::string greeting(int proto, const std::string& version, uint32_t caps, bool part2 = true) {
  std::string g(1, static_cast<char>(proto));
  g += version + '\0';
  putUint(g, 42, 4);  // thread id
  g += kScramble.substr(0, 8) + '\0';
  putUint(g, caps, 2);
  g += static_cast<char>(45);  // utf8mb4
  putUint(g, 2, 2);            // autocommit
  g.append(13, '\0');
  if (part2) g += kScramble.substr(8) + '\0';
  return g;
}

std::string ok(uint64_t affected = 0, uint64_t insertId = 0) {
  std::string p(1, '\0');
  p += static_cast<char>(254);
  putUint(p, affected, 8);
  p += static_cast<char>(254);
  putUint(p, insertId, 8);
  putUint(p, 2, 2);
  putUint(p, 0, 2);
  return p;
}

std::string err(uint16_t code, const std::string& text, const std::string& state = "") {
  std::string p(1, static_cast<char>(255));
  putUint(p, code, 2);
  if (!state.empty()) p += "#" + state;
  return p + text;
}

std::string eof() { return std::string("\xFE\0\0\2\0", 5); }

// An in-memory transport: open from open() until close(), never under TLS.
class MemoryVio : public TMysqlVio {
 public:
  bool startTLS(const TMysqlTlsSettings&, const std::string&) override { return false; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool isTLS() const override { return false; }

 protected:
  bool open_ = false;
};

class FakeServerVio : public MemoryVio {
 public:
  // (payload, sequence number) of each client packet; the handler queues answers.
  using Handler = std::function<void(FakeServerVio&, const std::string&, uint8_t)>;

  std::string greetingPacket;
  Handler handler;
  std::vector<std::string> packets;  // every packet the client sent, all sessions
  int opens = 0;
  bool dropAfterQuery = false;  // a query arrives, then the connection dies

  void reply(const std::string& payload, uint8_t seq) {
    queueRaw(header(payload.size(), seq) + payload);
  }
  void queueRaw(const std::string& bytes) { toClient_ += bytes; }
  static std::string header(size_t len, uint8_t seq) {
    std::string h;
    putUint(h, len, 3);
    return h + static_cast<char>(seq);
  }

  int open(const std::string&, uint32_t, uint32_t) override {
    if (open_) return -20;
    open_ = true;
    ++opens;
    toClient_.clear();
    pos_ = 0;
    fromClient_.clear();
    reply(greetingPacket, 0);
    return 0;
  }
  long read(void* buf, size_t size) override {
    if (!open_) return -1;
    if (pos_ >= toClient_.size()) return 0;  // the server closed the connection
    const size_t n = std::min(size, toClient_.size() - pos_);
    std::memcpy(buf, toClient_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(const void* buf, size_t size) override {
    if (!open_) return -1;
    fromClient_.append(static_cast<const char*>(buf), size);
    while (fromClient_.size() >= 4) {
      const size_t len = static_cast<uint8_t>(fromClient_[0]) |
                         static_cast<uint8_t>(fromClient_[1]) << 8 |
                         static_cast<uint8_t>(fromClient_[2]) << 16;
      if (fromClient_.size() < 4 + len) break;
      const std::string payload = fromClient_.substr(4, len);
      const uint8_t seq = static_cast<uint8_t>(fromClient_[3]);
      fromClient_.erase(0, 4 + len);
      packets.push_back(payload);
      if (handler) handler(*this, payload, seq);
    }
    return static_cast<long>(size);
  }

 private:
  std::string toClient_, fromClient_;
  size_t pos_ = 0;
};

// Answers the login with OK and every ping with OK; queries go to `onQuery`.
FakeServerVio::Handler standardServer(
    std::function<void(FakeServerVio&, const std::string&)> onQuery = {}) {
  return [onQuery](FakeServerVio& s, const std::string& p, uint8_t seq) {
    if (seq != 0) return s.reply(ok(), static_cast<uint8_t>(seq + 1));  // login
    if (p[0] == 14) return s.reply(ok(), 1);
    if (p[0] == 3 && onQuery) onQuery(s, p.substr(1));
  };
}

class DmFakeServer : public ::testing::Test {
 protected:
  void make(const std::string& greet, FakeServerVio::Handler h = standardServer()) {
    auto vio = std::make_unique<FakeServerVio>();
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
    const std::string& login = fake->packets.at(0);
    return login.substr(header + 6);  // "alice" + NUL
  }
  void expectError(uint32_t number, const std::string& textStart) {
    EXPECT_EQ(client->errorNumber(), number);
    EXPECT_EQ(client->errorMessage().substr(0, textStart.size()), textStart);
  }

  FakeServerVio* fake = nullptr;
  std::unique_ptr<TMysqlClient> client;
  std::unique_ptr<TMysqlResult> result;
};

TEST_F(DmFakeServer, GreetingProtocolVersions) {
  make(greeting(11, "9.0", kCaps41));
  EXPECT_FALSE(client->Connect());
  expectError(2007, "Protocol mismatch. Server Version = 11 Client Version = 10");
  EXPECT_FALSE(client->connected());
  EXPECT_TRUE(fake->packets.empty());

  make(greeting(9, "3.22.1", 0x1 | 0x4));
  EXPECT_TRUE(client->Connect()) << client->errorMessage();
  // Pre-4.1 login: 2-byte capabilities, 3-byte packet size, user, old scramble.
  EXPECT_EQ(client->clientCapabilities() & 0xC200, 0u);
  EXPECT_EQ(passwordPart(5), scrambleOld("secret", kScramble.substr(0, 8)) + '\0' + '\0');
}

TEST_F(DmFakeServer, EveryGreetingPrefixFailsCleanly) {
  const std::string full = greeting(10, "10.11.99-fake", kCaps41);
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
  EXPECT_EQ(passwordPart(), std::string("xxxxxxxx\0\0", 10));
  ASSERT_EQ(fake->packets.size(), 2u);
  EXPECT_EQ(fake->packets[1], answer410SecondRound("secret", request));
}

TEST_F(DmFakeServer, OldScrambleRequestGetsNineBytes) {
  make(greeting(10, "5.0.99", kCaps41), [](FakeServerVio& s, const std::string&, uint8_t seq) {
    s.reply(seq == 1 ? std::string(1, '\xFE') : ok(), static_cast<uint8_t>(seq + 1));
  });
  ASSERT_TRUE(client->Connect()) << client->errorMessage();
  ASSERT_EQ(fake->packets.size(), 2u);
  EXPECT_EQ(fake->packets[1], scrambleOld("secret", kScramble.substr(0, 8)) + '\0');
  EXPECT_EQ(fake->packets[1].size(), 9u);
  EXPECT_EQ(passwordPart(), '\x14' + scramble41("secret", kScramble) + '\0');
}

TEST_F(DmFakeServer, EmptyPasswordIsOneZeroByteInBothForms) {
  for (uint32_t caps : {kCaps41, uint32_t{0x1 | 0x4}}) {
    make(greeting(10, "5.0.99", caps));
    client->setPassword("");
    ASSERT_TRUE(client->Connect()) << client->errorMessage();
    EXPECT_EQ(passwordPart(caps == kCaps41 ? 32 : 5), std::string("\0\0", 2));
  }
}

// The server's sql_mode NO_BACKSLASH_ESCAPES (set globally or by a statement) arrives as
// status flag 0x200 of the greeting and of every OK and end-of-rows reply.
TEST_F(DmFakeServer, NoBackslashEscapesFollowsTheStatusFlags) {
  auto okWith = [](uint16_t status) {
    std::string p("\0\0\0", 3);
    putUint(p, status, 2);
    putUint(p, 0, 2);
    return p;
  };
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
                             lcs(std::string("\x2D\0\x10\0\0\0\xFD\0\0\0", 10));
  make(greet, [&](FakeServerVio& s, const std::string& p, uint8_t seq) {
    if (seq != 0) return s.reply(okWith(0x202), static_cast<uint8_t>(seq + 1));  // login
    if (p[0] == 14) return s.reply(okWith(0x202), 1);
    if (p == "\x03set sql_mode=''") return s.reply(okWith(0x002), 1);
    uint8_t n = 1;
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
  make(greeting(10, "4.0.20", 0x1 | 0x4 | 0x2000),
       standardServer([&](FakeServerVio& s, const std::string&) {
         uint8_t seq = 1;
         for (const auto& p : {std::string("\x02"), id, ts, std::string("\xFE"),
                               std::string("\x01") + "5\xFB", std::string("\xFE")}) {
           s.reply(p, seq++);
         }
       }));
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
  EXPECT_EQ(client->affectedRows(), 1u);
}

TEST_F(DmFakeServer, WrongSequenceNumberIsLostConnection) {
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
  EXPECT_TRUE(fake->packets.empty());
  EXPECT_TRUE(client->useTLS()) << "TLS stays wanted: no silent downgrade next time";
}

TEST_F(DmFakeServer, CompressionOnlyWhenOffered) {
  make(greeting(10, "5.5.0", kCaps41));
  client->setCompression(true);
  ASSERT_TRUE(client->Connect());
  EXPECT_EQ(client->clientCapabilities() & 0x20, 0u);
}

TEST_F(DmFakeServer, OkReplyWithEightByteCounts) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio& s, const std::string&) {
         s.reply(ok(0x123456789Aull, 0xFFFFFFFFFFull), 1);
       }));
  ASSERT_TRUE(client->Query("UPDATE t SET a = 1", result)) << client->errorMessage();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(client->affectedRows(), 0x123456789Aull);
  EXPECT_EQ(client->insertId(), 0xFFFFFFFFFFull);
}

TEST_F(DmFakeServer, PacketOf16MiBIsRefused) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio& s, const std::string&) {
         s.queueRaw(FakeServerVio::header(0xFFFFFF, 1) + std::string(100, 'x'));
       }));
  EXPECT_FALSE(client->Query("SELECT huge", result));
  expectError(2020, "Got packet bigger than 'max_allowed_packet'");
  EXPECT_FALSE(client->connected());

  make(greeting(10, "5.5.0", kCaps41));
  ASSERT_TRUE(client->Connect());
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    make(greeting(10, "5.5.0", kCaps41), [&](FakeServerVio& s, const std::string& p, uint8_t seq) {
      if (seq == 1 || p[0] == 14) return s.reply(ok(), static_cast<uint8_t>(seq + 1));
      if (p[0] == 3) return s.reply("\xFB" + c.requested, 1);
      s.reply(ok(), static_cast<uint8_t>(seq + 1));  // after the (empty) file
    });
    EXPECT_FALSE(client->Query(c.sql, result));
    EXPECT_EQ(client->errorNumber(), c.number) << client->errorMessage();
    EXPECT_NE(client->errorMessage().find(c.requested), std::string::npos);
    EXPECT_EQ(fake->packets.back(), "") << "one empty packet instead of a file";
    EXPECT_TRUE(client->connected()) << "the session stays in step";
  }
}

TEST_F(DmFakeServer, MalformedResultsEndCleanly) {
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
    if (p[0] == 14 && ++pings == 2) return;  // the session is gone: no answer
    s.reply(ok(), 1);
  });
  ASSERT_TRUE(client->Query("DO 1", result));
  ASSERT_TRUE(client->Query("DO 2", result)) << client->errorMessage();
  EXPECT_EQ(fake->opens, 2);
  EXPECT_EQ(pings, 3);

  client->setReconnect(false);
  client->Close();
  EXPECT_FALSE(client->Query("DO 3", result));
  expectError(2006, "MySQL server has gone away");
  EXPECT_EQ(fake->opens, 2);
}

TEST_F(DmFakeServer, LostReplyToAQueryIsNotRunAgain) {
  make(greeting(10, "5.5.0", kCaps41), standardServer([](FakeServerVio&, const std::string&) {
         // The query arrives, then the connection dies without a reply.
       }));
  EXPECT_FALSE(client->Query("INSERT INTO t VALUES (1)", result));
  expectError(2013, "Lost connection to MySQL server during query");
  int queries = 0;
  for (const auto& p : fake->packets) queries += !p.empty() && p[0] == 3;
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(fake->opens, 1);
}

// Packet layer over a loopback transport: what one side writes, the other reads.
class LoopVio : public MemoryVio {
 public:
  std::string bytes;
  size_t pos = 0;
  int open(const std::string&, uint32_t, uint32_t) override {
    open_ = true;
    return 0;
  }
  long read(void* buf, size_t size) override {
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
    net->open("loop", 0, 0);
  }
  std::string readBack() {
    const uint8_t* p = nullptr;
    const long n = net->readPacket(p);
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
  EXPECT_EQ(loop->bytes.substr(7), std::string("\x28\0\0\0\x03", 5) + small);
  loop->bytes.clear();
  ASSERT_TRUE(net->writeCommand(3, large.data(), large.size()));
  const auto* h = reinterpret_cast<const uint8_t*>(loop->bytes.data());
  EXPECT_EQ(h[3], 1) << "the compressed sequence number advanced";
  EXPECT_EQ(h[4] | h[5] << 8 | h[6] << 16, 10005) << "uncompressed length";
  EXPECT_LT(loop->bytes.size(), 1000u) << "repetitive text compresses";
  // Reading it back (sequence restarts at 1 as a server reply would).
  net->resetSequence();
  loop->bytes[3] = 0;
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
    net->resetSequence();
    for (int round = 0; round < 80; ++round) {
      for (const auto& p : payloads) ASSERT_EQ(readBack(), p);
    }
    EXPECT_EQ(readBack(), "<fail>") << "end of stream";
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
    for (size_t len = 0; len < full.size(); len += (len < 20 ? 1 : 97)) {
      loop->bytes = full.substr(0, len);
      loop->pos = 0;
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
  loop->bytes[10] ^= 0x55;
  net->resetSequence();
  EXPECT_EQ(readBack(), "<fail>");
  EXPECT_EQ(net->errorNumber(), 2013u);
}

TEST(DmTransport, NoGreetingWithinTheTimeout) {
  // A listening socket that never accepts: the connect completes, nothing arrives.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  TMysqlClient c;
  c.setHost("127.0.0.1");
  c.setPort(ntohs(a.sin_port));
  c.setConnectTimeout(1);
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 2003u);
  EXPECT_EQ(c.errorMessage().rfind("Can't connect to MySQL server on '127.0.0.1' (", 0), 0u);
  EXPECT_FALSE(c.connected());
  ::close(fd);
}

TEST(DmTransport, UnknownHost) {
  TMysqlClient c;
  c.setHost("no-such-host.invalid");
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 2005u);
  EXPECT_EQ(c.errorMessage().rfind("Unknown MySQL Server Host 'no-such-host.invalid' (", 0), 0u);
}

TEST(DmTransport, NoHostGivenFailsWithoutError) {
  TMysqlClient c;
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.errorNumber(), 0u);
}

}  // namespace
}  // namespace kestrix::dm
