// The client against the real private MariaDB: login, every column type, large
// rows, compression, TLS, reconnects after a killed session, LOAD DATA LOCAL, and
// a fault loop (the Nth transport read or write fails) over connect, query, fetch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "testenv.h"
#include "uMysqlClient.h"
#include "uMysqlVio.h"

namespace kestrix::dm {
namespace {

// Live tests run the TMysqlClient against a local MariaDB whose host, port, credentials, socket
// and TLS directory come from the test environment. They skip when that server is not running. The
// parameterised DmLive suite runs every test twice, without and with compression, through a shared
// client that configure() has prepared. The transport and TLS tests build their own clients. The
// fault test wraps the real TCP transport in FaultVio to break one read or write at a time.
const vlt::test::MysqlServer& server() { return vlt::test::mysqlServer(); }

// Points a client at the test server. Compression is both wanted and forced for a local server, so
// the compressed instance really compresses.
void configure(TMysqlClient& c, bool compress = false) {
  c.setHost(server().host);
  c.setPort(static_cast<uint32_t>(server().port));
  c.setUser(server().user);
  c.setPassword(server().password);
  c.setDatabase(server().database);
  c.setCompression(compress);
  c.setLocalCompression(compress);  // the server is on this machine: ask for it outright
  c.setConnectTimeout(10);
}

// The bool parameter selects compression. SetUp configures the member client before each test, and
// most tests connect only implicitly through their first query.
class DmLive : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!server().available()) GTEST_SKIP() << "private MariaDB not running (tools/servers.sh up)";
    configure(client, GetParam());
  }
  // Runs a statement that must succeed; returns its result (null without rows).
  std::unique_ptr<TMysqlResult> run(const std::string& sql) {
    // EXPECT rather than ASSERT, so a failing statement is reported with its error and the test
    // goes on with a null result.
    std::unique_ptr<TMysqlResult> r;
    EXPECT_TRUE(client.Query(sql, r))
        << sql << ": " << client.errorNumber() << " " << client.errorMessage();
    return r;
  }
  std::string scalar(const std::string& sql) {
    auto r = run(sql);
    return r && !r->eof() && r->value(0) ? std::string(r->value(0), r->length(0)) : "<none>";
  }

  TMysqlClient client;
};

// Names the instances Compression/DmLive.../Off and .../On instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Compression, DmLive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(DmLive, NativePasswordLogin) {
  ASSERT_TRUE(client.Connect()) << client.errorMessage();
  EXPECT_NE(client.serverVersion().find("MariaDB"), std::string::npos);
  EXPECT_NE(client.threadId(), 0u);
  // The capability bit 0x20 is expected to be set exactly when this instance asked for
  // compression.
  EXPECT_EQ((client.clientCapabilities() & 0x20) != 0, GetParam());
  // rfind(x, 0) == 0 is a starts-with test: CURRENT_USER() yields "user@host", and only the user
  // part is fixed.
  EXPECT_EQ(scalar("SELECT CURRENT_USER()").rfind(server().user + "@", 0), 0u);
  EXPECT_EQ(scalar("SELECT DATABASE()"), server().database);
}

// How the session reached the server, as the server saw it: "localhost" over a socket,
// "127.0.0.1:<port>" over TCP.
std::string peerSeenByServer(TMysqlClient& c) {
  std::unique_ptr<TMysqlResult> r;
  if (!c.Query("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()", r) ||
      !r || r->eof() || !r->value(0)) {
    return "<none>";
  }
  return r->value(0);
}

TEST(DmLiveTransport, LocalServersOverTheirSocketAndWithoutCompressionUnlessAsked) {
  // The socket cases need both a running server and a socket path from the environment.
  if (!server().available() || server().socket.empty()) GTEST_SKIP() << "no private MariaDB socket";
  struct Case {
    const char* why;
    std::string host;
    std::string socket;
    bool localCompression;
    bool viaSocket, compressed;
  } cases[] = {
      {"localhost with the socket named", "localhost", server().socket, false, true, false},
      {"the socket path as host", server().socket, "", false, true, false},
      {"over the socket, compression asked for outright", "localhost", server().socket, true, true,
       true},
      {"loopback TCP: compression wanted, but not over loopback", server().host, "", false, false,
       false},
      {"loopback TCP, compression asked for outright", server().host, "", true, false, true},
  };
  // Compression is always wanted, so only localCompression decides it. For example, the fourth
  // case ("loopback TCP", no local compression) must end uncompressed.
  for (const Case& c : cases) {
    TMysqlClient client;
    configure(client);
    client.setHost(c.host);
    client.setSocket(c.socket);
    client.setCompression(true);
    client.setLocalCompression(c.localCompression);
    ASSERT_TRUE(client.Connect()) << c.why << ": " << client.errorMessage();
    EXPECT_EQ(peerSeenByServer(client).rfind("127.0.0.1", 0) != 0, c.viaSocket) << c.why;
    EXPECT_EQ((client.clientCapabilities() & 0x20) != 0, c.compressed) << c.why;
  }
  // A socket path that does not exist, given as host, must fail with 2002 and a message naming the
  // socket route.
  TMysqlClient missing;
  configure(missing);
  missing.setHost(server().socket + ".missing");
  EXPECT_FALSE(missing.Connect());
  EXPECT_EQ(missing.errorNumber(), 2002u);
  EXPECT_NE(missing.errorMessage().find("through socket"), std::string::npos)
      << missing.errorMessage();
}

TEST_P(DmLive, ZeroTimeoutConnectsWithoutWaitingForTheGreeting) {
  // With a timeout of 0 the client does not wait for the greeting, and the query below still has
  // to connect and answer.
  client.setConnectTimeout(0);
  EXPECT_EQ(scalar("SELECT 5"), "5");
}

TEST_P(DmLive, LoginFailures) {
  const struct {
    std::string password, database;
    uint32_t number;
    std::string textStart;
  } cases[] = {
      {"wrong-" + server().password, server().database, 1045,
       "Access denied for user '" + server().user},
      {server().password, "dm_live_no_such_db", 1049, "Unknown database 'dm_live_no_such_db'"},
  };
  // The same client is reused, so each failed login must leave it disconnected and ready for the
  // next attempt.
  for (const auto& c : cases) {
    client.setPassword(c.password);
    client.setDatabase(c.database);
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.errorNumber(), c.number);
    EXPECT_EQ(client.errorMessage().rfind(c.textStart, 0), 0u) << client.errorMessage();
    EXPECT_FALSE(client.connected());
  }
}

TEST_P(DmLive, EveryColumnType) {
  // A TEMPORARY table belongs to this session only, so it needs no cleanup and cannot clash with
  // the other instance.
  run("CREATE TEMPORARY TABLE dm_live_types (ti TINYINT, si SMALLINT, mi MEDIUMINT, i INT, "
      "bi BIGINT, d DECIMAL(12,2), f FLOAT, dbl DOUBLE, bt BIT(8), dt DATE, tm TIME, "
      "dtm DATETIME, ts TIMESTAMP NULL, yr YEAR, ch CHAR(5), vc VARCHAR(64), vb VARBINARY(8), "
      "tx TEXT, bl BLOB, en ENUM('a','b'), st SET('x','y'))");
  // The values sit at type limits: TINYINT, MEDIUMINT and INT minimums, SMALLINT and BIGINT
  // maximums, a leap day, the lowest TIME, the highest YEAR. In SQL, 'a\\0b' becomes the three
  // bytes a, NUL, b.
  run("INSERT INTO dm_live_types VALUES (-128, 32767, -8388608, -2147483648, "
      "9223372036854775807, 1234567890.12, 1.5, 2.25, b'1000001', '2024-02-29', '-838:59:59', "
      "'2024-02-29 23:59:58', '2038-01-19 03:14:07', 2155, 'abc', 'h\xC3\xA9llo', 'a\\0b', "
      "'text', 'blob', 'b', 'x,y')");
  // No column has a default other than NULL, so this second row is all NULL.
  run("INSERT INTO dm_live_types () VALUES ()");
  auto r = run("SELECT * FROM dm_live_types");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->rowCount(), 2u);
  // Listed in column order with the expected protocol type code and text. BIT b'1000001' is 65,
  // which arrives as the single byte "A".
  const struct {
    const char* name;
    uint32_t type;
    std::string value;
  } cols[] = {
      {"ti", 1, "-128"},
      {"si", 2, "32767"},
      {"mi", 9, "-8388608"},
      {"i", 3, "-2147483648"},
      {"bi", 8, "9223372036854775807"},
      {"d", 246, "1234567890.12"},
      {"f", 4, "1.5"},
      {"dbl", 5, "2.25"},
      {"bt", 16, "A"},
      {"dt", 10, "2024-02-29"},
      {"tm", 11, "-838:59:59"},
      {"dtm", 12, "2024-02-29 23:59:58"},
      {"ts", 7, "2038-01-19 03:14:07"},
      {"yr", 13, "2155"},
      {"ch", 254, "abc"},
      {"vc", 253, "h\xC3\xA9llo"},
      {"vb", 253, std::string("a\0b", 3)},
      {"tx", 252, "text"},
      {"bl", 252, "blob"},
      {"en", 254, "b"},
      {"st", 254, "x,y"},
  };
  ASSERT_EQ(r->fieldCount(), std::size(cols));
  for (uint32_t i = 0; i < r->fieldCount(); ++i) {
    SCOPED_TRACE(cols[i].name);
    const TMysqlField* f = r->field(i);
    EXPECT_EQ(f->name, cols[i].name);
    EXPECT_EQ(f->table, "dm_live_types");
    EXPECT_EQ(f->db, server().database);
    EXPECT_EQ(f->type, cols[i].type);
    // Integer and floating codes up to 9, except 7 (the ts column's type), and the YEAR code 13
    // must carry the 0x8000 flag.
    const bool numeric = (f->type <= 9 && f->type != 7) || f->type == 13;
    if (numeric) {
      EXPECT_TRUE(f->flags & 0x8000);
    }
    // maxLength is the longest value in the column, and here that is the first row's because the
    // second row is NULL.
    EXPECT_EQ(f->maxLength, cols[i].value.size());
    ASSERT_NE(r->value(i), nullptr);
    EXPECT_EQ(std::string(r->value(i), r->length(i)), cols[i].value);
    // Values are also NUL-terminated, so they can be used as C strings.
    EXPECT_EQ(r->value(i)[r->length(i)], '\0');
  }
  r->next();
  ASSERT_FALSE(r->eof());
  for (uint32_t i = 0; i < r->fieldCount(); ++i) {
    // A NULL column has a null pointer and length 0, unlike the empty string in the next test.
    EXPECT_EQ(r->value(i), nullptr) << cols[i].name;
    EXPECT_EQ(r->length(i), 0u);
  }
  r->next();
  EXPECT_TRUE(r->eof());
  // Past the last row, value() returns null rather than stale data.
  EXPECT_EQ(r->value(0), nullptr);
  // first() rewinds the buffered rows, so the first row is readable again.
  r->first();
  EXPECT_STREQ(r->value(0), "-128");
  // With false the name lookup ignores case and finds dtm at index 11. With true it does not, and
  // gives -1.
  EXPECT_EQ(r->fieldIndex("DTM", false), 11);
  EXPECT_EQ(r->fieldIndex("DTM", true), -1);
  EXPECT_EQ(r->field(99), nullptr);
  EXPECT_EQ(r->value(99), nullptr);
}

TEST_P(DmLive, NullVersusEmptyString) {
  auto r = run("SELECT NULL AS n, '' AS e, 'x' AS x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value(0), nullptr);
  ASSERT_NE(r->value(1), nullptr);
  EXPECT_STREQ(r->value(1), "");
  EXPECT_EQ(r->length(1), 0u);
  EXPECT_EQ(r->length(2), 1u);
}

TEST_P(DmLive, StatementsWithoutRows) {
  run("CREATE TEMPORARY TABLE dm_live_ok (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  // Statements without a result set yield a null result, with counts in the client instead.
  EXPECT_EQ(run("INSERT INTO dm_live_ok (v) VALUES (1), (2), (3)"), nullptr);
  EXPECT_EQ(client.affectedRows(), 3u);
  // A multi-row insert reports the id of its first row, here 1 of 1..3.
  EXPECT_EQ(client.insertId(), 1u);
  EXPECT_EQ(client.info(), "Records: 3  Duplicates: 0  Warnings: 0");
  run("UPDATE dm_live_ok SET v = v + 1 WHERE v > 1");
  EXPECT_EQ(client.affectedRows(), 2u);
  auto empty = run("SELECT * FROM dm_live_ok WHERE v > 100");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->eof());
  EXPECT_EQ(client.affectedRows(), 0u);
  std::unique_ptr<TMysqlResult> r;
  // The misspelt keyword gives a syntax error, with number and SQL state kept by the client.
  EXPECT_FALSE(client.Query("SELEC 1", r));
  EXPECT_EQ(client.errorNumber(), 1064u);
  EXPECT_EQ(client.sqlState(), "42000");
  EXPECT_EQ(scalar("SELECT 7"), "7") << "the session goes on after an error";
}

TEST_P(DmLive, LargeRowsAndStatements) {
  // The big column is 2 MiB, far larger than any single-buffer default, so the row spans several
  // packets.
  auto r = run("SELECT REPEAT('a', 10000) AS small, REPEAT('b', 2097152) AS big");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->length(0), 10000u);
  EXPECT_EQ(r->length(1), 2097152u);
  EXPECT_EQ(std::string(r->value(1), r->length(1)), std::string(2097152, 'b'));
  // The receive buffer grew for the row and gives the memory back afterwards: to
  // 8 KiB with compression at once, to the 64 KiB of read-ahead without, after the
  // first result that did not need it (a big row again keeps it).
  if (GetParam()) {
    EXPECT_EQ(client.packetBufferSize(), 8192u);
  } else {
    EXPECT_GT(client.packetBufferSize(), 2097152u);
    EXPECT_EQ(scalar("SELECT 1"), "1");
    EXPECT_EQ(client.packetBufferSize(), 65536u);
  }
  // 1536 KiB of text with every 97th byte varied, so misplaced chunks would change the hash. For
  // example, i = 97 gives 'a' + 19 = 't'. With the text twice, the statement exceeds 3 MB.
  std::string text(1536 * 1024, 'z');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(scalar("SELECT MD5('" + text + "') = MD5(CONVERT('" + text + "' USING utf8mb4))"), "1");
  EXPECT_EQ(scalar("SELECT LENGTH('" + text + "')"), std::to_string(text.size()));
}

TEST_P(DmLive, SelectDatabaseAndPing) {
  ASSERT_TRUE(client.Connect());
  EXPECT_TRUE(client.Ping());
  // A failed SelectDatabase returns false with the server's error. The success below updates
  // database() to match the server's DATABASE().
  EXPECT_FALSE(client.SelectDatabase("dm_live_no_such_db"));
  EXPECT_EQ(client.errorNumber(), 1049u);
  EXPECT_TRUE(client.SelectDatabase("mysql"));
  EXPECT_EQ(client.database(), "mysql");
  EXPECT_EQ(scalar("SELECT DATABASE()"), "mysql");
  // Close() only drops the session: the next query opens a new one.
  client.Close();
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(scalar("SELECT 1"), "1") << "the next query reconnects";
}

// A session the server drops between two statements (killed, or idle beyond its
// wait_timeout) is found without a round trip and re-opened for the next statement;
// inside a transaction the next statement fails once instead, so that the transaction
// does not vanish silently. With PingBeforeQuery the ping finds it the same way.
TEST_P(DmLive, DroppedSessionsBetweenStatements) {
  TMysqlClient admin;
  configure(admin);
  // Unlike scalar(), an empty result or NULL gives "".
  auto adminRun = [&](const std::string& sql) {
    std::unique_ptr<TMysqlResult> r;
    EXPECT_TRUE(admin.Query(sql, r)) << sql << ": " << admin.errorMessage();
    return r && !r->eof() && r->value(0) ? std::string(r->value(0), r->length(0)) : "";
  };
  // Waits until the server has let go of the session (its thread is gone).
  auto awaitGone = [&](uint32_t id) {
    for (int i = 0; i < 100; ++i) {
      if (adminRun("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                   std::to_string(id)) == "0")
        break;
      usleep(50000);
    }
  };
  // Each entry ends the session given its thread id and returns once the server no longer lists
  // it.
  const struct {
    const char* what;
    std::function<void(uint32_t)> drop;
  } drops[] = {
      {"KILL CONNECTION",
       [&](uint32_t id) {
         adminRun("KILL CONNECTION " + std::to_string(id));
         awaitGone(id);
       }},
      {"wait_timeout",
       [&](uint32_t id) {
         run("SET SESSION wait_timeout = 1");
         awaitGone(id);
       }},
  };
  // 2 drops × 2 ping settings × 2 transaction states = 8 runs, each on a fresh session.
  for (const auto& d : drops) {
    for (bool ping : {false, true}) {
      for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(std::string(d.what) + (ping ? ", ping" : "") +
                     (inTransaction ? ", in a transaction" : ""));
        // Closing first makes Connect open a new session whose thread id is recorded for the drop.
        client.Close();
        client.setPingBeforeQuery(ping);
        ASSERT_TRUE(client.Connect()) << client.errorMessage();
        const uint32_t first = client.threadId();
        if (inTransaction) run("BEGIN");
        d.drop(first);
        std::unique_ptr<TMysqlResult> r;
        const bool ok = client.Query("SELECT 42", r);
        if (inTransaction) {
          EXPECT_FALSE(ok) << "a transaction must not vanish silently";
          // Either lost-connection error number is accepted, since the drop may be noticed on
          // write or on read.
          EXPECT_TRUE(client.errorNumber() == 2013 || client.errorNumber() == 2006)
              << client.errorNumber();
          EXPECT_EQ(scalar("SELECT 44"), "44") << "reported once; now it reconnects";
        } else {
          EXPECT_TRUE(ok) << client.errorNumber() << " " << client.errorMessage();
          EXPECT_TRUE(r && r->value(0) && std::string(r->value(0)) == "42");
        }
        // In both branches a new session replaced the dropped one.
        EXPECT_NE(client.threadId(), first);
      }
    }
  }
}

TEST_P(DmLive, LoadDataLocal) {
  // The pid and the parameter keep concurrent runs and the two instances from sharing a file.
  const std::string path =
      "/tmp/dm_live_" + std::to_string(getpid()) + "_" + std::to_string(GetParam()) + ".csv";
  {
    // About 1.6 MB: many transfer packets and more than one flush.
    std::ofstream out(path);
    // Each line is "i,name-i", 100000 rows in all.
    for (int i = 1; i <= 100000; ++i) out << i << ",name-" << i << "\n";
  }
  run("CREATE TEMPORARY TABLE dm_live_load (id INT, name VARCHAR(20))");
  run("LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE dm_live_load FIELDS TERMINATED BY ','");
  EXPECT_EQ(client.affectedRows(), 100000u);
  // SUM is 100000 × 100001 / 2 = 5000050000. MAX compares strings, so "name-99999" beats
  // "name-100000" because '9' > '1'.
  EXPECT_EQ(scalar("SELECT CONCAT(SUM(id), ' ', MAX(name)) FROM dm_live_load"),
            "5000050000 name-99999");
  std::remove(path.c_str());

  // When the requested local file is missing, the query fails with 29 and the OS error code. The
  // COUNT afterwards shows the protocol is still in step.
  std::unique_ptr<TMysqlResult> r;
  const std::string missing = path + ".missing";
  EXPECT_FALSE(client.Query("LOAD DATA LOCAL INFILE '" + missing + "' INTO TABLE dm_live_load", r));
  EXPECT_EQ(client.errorNumber(), 29u);
  EXPECT_EQ(client.errorMessage(), "File '" + missing + "' not found (Errcode: 2)");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dm_live_load"), "100000") << "still in step";
}

// Only the skip is shared: each TLS test builds and configures its own clients.
class DmLiveTls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().available()) GTEST_SKIP() << "private MariaDB not running";
  }
};

TEST_F(DmLiveTls, CertificateAuthorities) {
  const std::string dir = server().tlsDir + "/";
  const struct {
    std::string host, caFile, caPath;
    bool ok;
    const char* why;
  } cases[] = {
      {server().host, dir + "ca-cert.pem", "", true, "our CA"},
      {"localhost", dir + "ca-cert.pem", "", true, "DNS name in the certificate"},
      {server().host, "", "", true, "no CA: validity period only"},
      {server().host, dir + "other-ca-cert.pem", "", false, "an unrelated CA"},
      {server().host, dir + "no-such-ca.pem", "", false, "a CA file that is not there"},
  };
  // Each case uses a fresh client. Cases expected to fail must fail at connect with 2026.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TMysqlClient client;
    configure(client, false);
    client.setHost(c.host);
    client.setUseTLS(true);
    client.setCAFile(c.caFile);
    client.setCAPath(c.caPath);
    std::unique_ptr<TMysqlResult> r;
    if (!c.ok) {
      EXPECT_FALSE(client.Connect());
      EXPECT_EQ(client.errorNumber(), 2026u) << client.errorMessage();
      continue;
    }
    // Query connects implicitly. The Ssl_version row proves the session is encrypted.
    ASSERT_TRUE(client.Query("SHOW SESSION STATUS LIKE 'Ssl_version'", r)) << client.errorMessage();
    ASSERT_TRUE(r && !r->eof());
    EXPECT_EQ(std::string(r->value(1)).rfind("TLSv1.", 0), 0u) << r->value(1);
  }
}

// Under TLS the look at the socket before a statement must not take a record of the
// TLS layer for data (nor wait for data behind it), and must see a killed session.
TEST_F(DmLiveTls, StatementsAfterIdleAndKilledSessions) {
  TMysqlClient client, admin;
  configure(client, false);
  configure(admin, false);
  client.setUseTLS(true);
  std::unique_ptr<TMysqlResult> r;
  ASSERT_TRUE(client.Query("SELECT 1", r)) << client.errorMessage();
  usleep(200000);  // whatever the server sends after the handshake has arrived
  const uint32_t first = client.threadId();
  ASSERT_TRUE(client.Query("SELECT 2", r)) << client.errorMessage();
  // After an idle pause the TLS session is kept, with no reconnect.
  EXPECT_EQ(client.threadId(), first) << "the idle session was kept";
  ASSERT_TRUE(admin.Query("KILL CONNECTION " + std::to_string(first), r));
  // Waits up to about 5 s for the killed thread to disappear before the next statement.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(admin.Query(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(first),
        r));
    if (r && r->value(0) && std::string(r->value(0)) == "0") break;
    usleep(50000);
  }
  // The statement after the kill must succeed on a new session.
  ASSERT_TRUE(client.Query("SELECT 3", r)) << client.errorNumber() << " " << client.errorMessage();
  ASSERT_TRUE(r && r->value(0));
  EXPECT_STREQ(r->value(0), "3");
  EXPECT_NE(client.threadId(), first);
}

// Certificate files that cannot be loaded fail the connect with number 1. Only the message prefix
// is fixed, because the TLS library's own text follows it.
TEST_F(DmLiveTls, CertificateFilesThatDoNotLoad) {
  TMysqlClient client;
  configure(client, false);
  client.setUseTLS(true);
  client.setCertFile("/nonexistent/cert.pem");
  client.setKeyFile("/nonexistent/key.pem");
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.errorNumber(), 1u);
  EXPECT_EQ(client.errorMessage().rfind(
                "Failed to load the certificates (cert:\"/nonexistent/cert.pem\"; "
                "key:\"/nonexistent/key.pem\"). Error: ",
                0),
            0u)
      << client.errorMessage();
}

// The real transport, except that the Nth read or write (counted over the whole
// flow, reconnects included) fails as a broken connection would.
class FaultVio : public TMysqlVio {
 public:
  // failAt counts from 1. reads picks whether reads or writes are counted and broken.
  FaultVio(int failAt, bool reads) : failAt_(failAt), reads_(reads) {}
  // Set when the injected fault happens, so the test can tell a clean run from a broken one.
  bool fired = false;

  // Copies the inner transport's error into this wrapper, so a connect failure is reported through
  // it.
  int open(const std::string& h, uint32_t p, uint32_t t) override {
    const int rc = real_.open(h, p, t);
    if (rc != 0) setError(real_.errorNumber(), real_.errorText());
    return rc;
  }
  long read(void* buf, size_t size) override {
    // The && short-circuits, so only calls in the chosen direction are counted.
    if (reads_ && fault()) return -1;
    return real_.read(buf, size);
  }
  long write(const void* buf, size_t size) override {
    if (!reads_ && fault()) return -1;
    return real_.write(buf, size);
  }
  // Copies any TLS failure into this wrapper, as open does.
  bool startTLS(const TMysqlTlsSettings& s, const std::string& host) override {
    if (real_.startTLS(s, host)) return true;
    setError(real_.errorNumber(), real_.errorText());
    return false;
  }
  void close() override { real_.close(); }
  bool isOpen() const override { return real_.isOpen(); }
  bool isTLS() const override { return real_.isTLS(); }

 private:
  bool fault() {
    // The counter keeps rising, so the fault fires once, at exactly the failAt-th counted call;
    // all later calls go through.
    if (++count_ != failAt_) return false;
    fired = true;
    setError(2013, "injected fault");
    return true;
  }
  // Does the real work. The wrapper adds only counting and fault injection.
  TMysqlTcpVio real_;
  int count_ = 0;
  int failAt_;
  bool reads_;
};

enum class Mode { Plain, Compressed, Tls };

// Expects rows 1..300, with the second column of row n being 100 + n bytes long (101..400).
void checkRows(TMysqlResult& r) {
  ASSERT_EQ(r.rowCount(), 300u);
  uint64_t n = 0;
  for (r.first(); !r.eof(); r.next()) {
    ++n;
    ASSERT_EQ(std::string(r.value(0)), std::to_string(n));
    ASSERT_EQ(r.length(1), 100 + n);
  }
}

TEST(DmLiveFaults, EveryReadOrWriteOfConnectQueryFetchMayFail) {
  if (!server().available()) GTEST_SKIP() << "private MariaDB not running";
  const std::string file = "/tmp/dm_live_fault_" + std::to_string(getpid()) + ".csv";
  // The temporary stream is flushed and closed at the end of the statement, before any LOAD DATA
  // reads it.
  std::ofstream(file) << "1\n2\n3\n";
  // Connect, a local-file transfer, and a result of some 60 KB.
  auto flow = [&](TMysqlClient& c, std::unique_ptr<TMysqlResult>& r) {
    return c.Connect() && c.Query("CREATE TEMPORARY TABLE dm_live_fault (v INT)", r) &&
           c.Query("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE dm_live_fault", r) &&
           c.Query("SELECT seq, REPEAT('r', 100 + seq) FROM seq_1_to_300", r);
  };
  // 3 modes × 2 directions = 6 series, each breaking the 1st, 2nd, … counted call.
  for (Mode mode : {Mode::Plain, Mode::Compressed, Mode::Tls}) {
    for (bool reads : {true, false}) {
      bool clean = false;
      // A run in which the fault never fired did fewer counted calls than n, so larger n cannot
      // break it and the series stops. The 499-run cap is checked below.
      for (int n = 1; n < 500 && !clean; ++n) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(mode) << (reads ? " read " : " write ") << n);
        // The client takes ownership. The raw pointer is kept only to read fired afterwards.
        auto vio = std::make_unique<FaultVio>(n, reads);
        FaultVio* fault = vio.get();
        TMysqlClient c(std::move(vio));
        configure(c, mode == Mode::Compressed);
        c.setUseTLS(mode == Mode::Tls);
        std::unique_ptr<TMysqlResult> r;
        const bool ok = flow(c, r);
        if (ok) {
          ASSERT_TRUE(r);
          checkRows(*r);
        } else {
          EXPECT_TRUE(fault->fired);
          EXPECT_NE(c.errorNumber(), 0u);
          EXPECT_FALSE(c.errorMessage().empty());
          // After any failure the client must report an error and hand back no result.
          EXPECT_EQ(r, nullptr);
        }
        clean = !fault->fired;
      }
      EXPECT_TRUE(clean) << "the flow never ran without a fault";
    }
  }
  // The CSV is removed only after all six series have used it.
  std::remove(file.c_str());
}

}  // namespace
}  // namespace kestrix::dm
