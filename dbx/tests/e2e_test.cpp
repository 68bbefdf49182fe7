// dbx end to end: the connection and query components loading the real driver
// (libkestrix.so from bin/) and talking to the private MariaDB. Each test uses its
// own table (dbx_e2e_<test>) so the tests can run in parallel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "connection.h"
#include "error.h"
#include "library.h"
#include "query.h"
#include "testenv.h"

namespace dbx {
namespace {

// Each test gets an open connection to the test server and a table name of its own. The table is
// dropped before and after the test.
class DbxE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    // The test is skipped, not failed, when the driver library is absent from the program
    // directory.
    if (stat((programDirectory() + "/libkestrix.so").c_str(), &st) != 0)
      GTEST_SKIP() << "libkestrix.so is not built";
    const auto& s = vlt::test::mysqlServer();
    if (!s.available()) GTEST_SKIP() << "no private MariaDB (tools/servers.sh up)";
    setParams(conn, s.password);
    conn.open();
    // The table name comes from the running test's name, so parallel tests never touch each
    // other's table.
    table =
        std::string("dbx_e2e_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    conn.execute("drop table if exists " + table);
  }
  void TearDown() override {
    // Cleanup runs only while connected, since a test may close the connection itself.
    if (conn.connected()) conn.execute("drop table if exists " + table);
  }
  // The parameters are replaced as a whole list, so the other connection settings keep their
  // defaults. The password is a separate argument so a test can pass a wrong one.
  static void setParams(Connection& c, const std::string& password) {
    const auto& s = vlt::test::mysqlServer();
    c.params() = {"HostName=" + s.host + ":" + std::to_string(s.port), "DataBase=" + s.database,
                  "User_Name=" + s.user, "Password=" + password};
  }
  // Runs sql with its parameters bound by number as texts.
  void exec(const std::string& sql) {
    Query q(conn);
    q.setSql(sql);
    q.execSql();
  }

  Connection conn;
  std::string table;
};

TEST_F(DbxE2eTest, ConnectsWithDefaultsAndReportsDriverErrors) {
  EXPECT_TRUE(conn.connected());
  EXPECT_EQ(conn.libraryPath(), programDirectory() + "/libkestrix.so");

  // A second connection with a bad password must throw Error carrying the driver's text and the
  // server's numeric code, and it must stay unconnected.
  Connection bad;
  setParams(bad, "wrong-password");
  try {
    bad.open();
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to connect to MySQL server"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("1045"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(bad.connected());

  Query q(conn);
  q.setSql("selec 1");
  try {
    q.open();
    ADD_FAILURE() << "a syntax error went through";
  } catch (const Error& e) {
    // A statement with a syntax error must fail at open with the server's error code quoted in the
    // message.
    EXPECT_NE(std::string(e.what()).find("Failed to query the server.(Error \"1064\""),
              std::string::npos)
        << e.what();
  }
}

// Writes one row with every kind of bound value and one row of NULLs, then reads both back.
TEST_F(DbxE2eTest, BindsAndReadsEveryKindOfValue) {
  exec("create table " + table +
       " (ID int auto_increment primary key, NAME varchar(40), AMOUNT decimal(10,2),"
       " BORN date, TS datetime, AT time, NOTE text, BIG bigint, F double, SMALL smallint)");
  Query ins(conn);
  ins.setSql("insert into " + table +
             " (NAME, AMOUNT, BORN, TS, AT, NOTE, BIG, F, SMALL) values"
             " (:1, :2, :3, :4, '25:00:00', :5, :6, :7, :8)");
  // The quotes, backslash and "?" go in as a bound value, not as SQL text, so they must come back
  // unchanged.
  ins.bindString(1, "O'Brien \"q\" \\ ?");
  ins.bindString(2, "-12.30");
  ins.bindDateTime(3, DateTime{2004, 3, 15});
  ins.bindDateTime(4, DateTime{2004, 3, 15, 12, 30, 45, 0});
  // The explicit length of 16 keeps the embedded zero byte and the text after it.
  ins.bindString(5, std::string("tab\there\nnul\0end", 16));
  // 2^53 + 1 has no exact double, so a round trip through floating point would show up as a
  // different number.
  ins.bindInt(6, 9007199254740993LL);
  ins.bindDouble(7, 1.5);
  ins.bindInt(8, -1);
  EXPECT_EQ(ins.execSql(), 1u);
  // The same prepared statement runs again with new bindings: NULL for most parameters and an
  // empty text for NOTE.
  ins.bindNull(1);
  ins.bindNull(2);
  ins.bindNull(3);
  ins.bindNull(4);
  ins.bindString(5, "");
  ins.bindNull(6);
  ins.bindNull(7);
  ins.bindNull(8);
  EXPECT_EQ(ins.execSql(), 1u);

  Query q(conn);
  // The '12:30' literal sits inside quotes, so only :1 counts as a parameter.
  q.setSql("select * from " + table + " where ID >= :1 and '12:30' <> '' order by ID");
  q.bindInt(1, 0);
  q.open();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.fieldCount(), 10);
  EXPECT_EQ(q.asInt("ID"), 1);
  EXPECT_EQ(q.asString("NAME"), "O'Brien \"q\" \\ ?");
  EXPECT_EQ(q.asString("AMOUNT"), "-12.30");
  EXPECT_DOUBLE_EQ(q.asDouble("AMOUNT"), -12.3);
  // The decimal -12.30 read as an integer gives -12.
  EXPECT_EQ(q.asInt("AMOUNT"), -12);
  EXPECT_EQ(q.asDateTime("BORN"), (DateTime{2004, 3, 15}));
  EXPECT_EQ(q.asDateTime("TS"), (DateTime{2004, 3, 15, 12, 30, 45, 0}));
  // A time of 25:00:00 is out of range for a time of day, so it is compared as text.
  EXPECT_EQ(q.asString("AT"), "25:00:00");
  EXPECT_EQ(q.asString("NOTE"), std::string("tab\there\nnul\0end", 16));
  EXPECT_EQ(q.asInt("BIG"), 9007199254740993LL);
  EXPECT_EQ(q.asDouble("F"), 1.5);
  EXPECT_EQ(q.asInt("SMALL"), -1);
  EXPECT_EQ(q.fieldType(q.fieldIndex("SMALL")), fldINT16);
  for (int i = 0; i < q.fieldCount(); ++i) EXPECT_FALSE(q.isNull(i)) << q.fieldName(i);

  q.next();
  ASSERT_FALSE(q.eof());
  EXPECT_TRUE(q.isNull("NAME"));
  EXPECT_TRUE(q.isNull("TS"));
  // A NULL date-time reads as an all-zero DateTime, and a NULL integer reads as 0.
  EXPECT_EQ(q.asDateTime("TS"), DateTime{});
  EXPECT_EQ(q.asInt("BIG"), 0);
  EXPECT_FALSE(q.isNull("NOTE"));  // an empty text is not NULL
  EXPECT_EQ(q.asString("NOTE"), "");
  q.next();
  EXPECT_TRUE(q.eof());
}

TEST_F(DbxE2eTest, RowsAffectedEmptyResultsAndTransactions) {
  exec("create table " + table + " (ID int primary key, NAME varchar(10)) engine=InnoDB");
  Query q(conn);
  q.setSql("insert into " + table + " values (1, 'a'), (2, 'b'), (3, 'c')");
  EXPECT_EQ(q.execSql(), 3u);
  // Named and numbered markers can be mixed. :NEW is bound as "new", so names match without regard
  // to case.
  q.setSql("update " + table + " set NAME = :NEW where ID >= :1");
  q.bindString("new", "z");
  q.bindInt(1, 2);
  EXPECT_EQ(q.execSql(), 2u);

  q.setSql("select NAME from " + table + " where ID > 100");
  q.open();
  EXPECT_TRUE(q.eof());
  EXPECT_EQ(q.fieldName(0), "NAME");

  conn.startTransaction();
  conn.execute("delete from " + table);
  // The rollback must leave all three rows; the commit further down must remove exactly one.
  conn.rollback();
  q.setSql("select count(*) from " + table);
  q.open();
  EXPECT_EQ(q.asInt(0), 3);

  conn.startTransaction();
  conn.execute("delete from " + table + " where ID = 1");
  conn.commit();
  // open runs the SQL still set from before, so a query can be reopened without calling setSql
  // again.
  q.open();
  EXPECT_EQ(q.asInt(0), 2);
}

// What the connection hands over before connect reaches the session.
TEST_F(DbxE2eTest, ParametersReachTheSession) {
  // The value comes from the last column, because "show status" returns a name column followed by
  // a value column.
  auto sessionValue = [](Connection& c, const std::string& sql) {
    Query q(c);
    q.setSql(sql);
    q.open();
    return q.asString(q.fieldCount() - 1);
  };
  EXPECT_EQ(sessionValue(conn, "select @@tx_isolation"), "READ-COMMITTED");
  // The server is on this machine: no compression unless the custom info asks for it.
  EXPECT_EQ(sessionValue(conn, "show session status like 'Compression'"), "OFF");

  Connection other;
  setParams(other, vlt::test::mysqlServer().password);
  // The isolation level, compression and timeout added to the parameters must show up in the
  // server session.
  other.params().push_back("Kestrix TransIsolation=RepeatableRead");
  other.params().push_back("Custom String=Compressed=True");
  other.params().push_back("Connection Timeout=5");
  other.open();
  EXPECT_EQ(sessionValue(other, "select @@tx_isolation"), "REPEATABLE-READ");
  EXPECT_EQ(sessionValue(other, "show session status like 'Compression'"), "ON");
}

TEST_F(DbxE2eTest, ParameterEdgeCases) {
  Query q(conn);
  // :A and :a are one name used in two places. With parameters present, the "?" inside the literal
  // must make open throw.
  q.setSql("select :A as a, :a as b, '?:1' as c");  // one name, two markers; a "?" in text
  q.bindString("a", "x");
  EXPECT_THROW(q.open(), Error);
  // The only name bound is "a", yet open succeeds, so neither '12:30' nor the :2 inside the
  // comment counts as a marker.
  q.setSql("select :A as a, :a as b, '12:30' as c, 1 /* :2 */ as d");
  q.bindString("a", "x");
  q.open();
  EXPECT_EQ(q.asString("b"), "x");
  EXPECT_EQ(q.asString("c"), "12:30");
  // A "?" is plain text only when the SQL has no parameters; the earlier open threw because of
  // one.
  q.setSql("select '?' as q");  // without parameters a "?" is plain text
  q.open();
  EXPECT_EQ(q.asString(0), "?");
}

TEST_F(DbxE2eTest, ReopenAfterCloseAndSeveralConnections) {
  Connection second;
  setParams(second, vlt::test::mysqlServer().password);
  second.open();
  Query a(conn), b(second);
  a.setSql("select CONNECTION_ID()");
  b.setSql("select CONNECTION_ID()");
  a.open();
  b.open();
  // Two connections must be two server sessions.
  EXPECT_NE(a.asInt(0), b.asInt(0));
  conn.close();
  // Closing a connection deactivates the queries on it, and each can be opened again once the
  // connection is reopened.
  EXPECT_FALSE(a.active());
  conn.open();
  a.open();
  EXPECT_EQ(a.fieldCount(), 1);
}

// Values are read with every byte, zero bytes included, in both network variants:
// CHAR, VARCHAR, BINARY, VARBINARY, ENUM and SET values are not texts ending at a NUL.
TEST_F(DbxE2eTest, ValuesKeepTheirZeroBytes) {
  exec("create table " + table +
       " (vb varbinary(4), b binary(3), c char(3), vc varchar(8), e enum('a', 'a\\0b'), "
       "s set('x\\0', 'y'))");
  exec("insert into " + table + " values (0x4100, 0x41, 'a\\0', 'x\\0y\\0', 'a\\0b', 'x\\0,y')");
  const struct {
    const char* expr;
    std::string expected;
  } cases[] = {
      {"cast('a' as binary(2))", std::string("a\0", 2)},
      {"inet6_aton('::1')", std::string(15, '\0') + '\1'},
      {"x'41'", "A"},
      {"x'4100'", std::string("A\0", 2)},
      {"vb", std::string("A\0", 2)},
      {"b", std::string("A\0\0", 3)},
      {"c", std::string("a\0", 2)},
      {"vc", std::string("x\0y\0", 4)},
      {"e", std::string("a\0b", 3)},
      {"s", std::string("x\0,y", 4)},
      {"concat('a', char(0), 'b')", std::string("a\0b", 3)},
  };
  // Both entry functions are tried, and each must return every byte of each value.
  for (const char* entry : {"getSQLDriverKestrix", "getSQLDriverKestrixL"}) {
    Connection c;
    setParams(c, vlt::test::mysqlServer().password);
    c.setGetDriverFunc(entry);
    c.open();
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(entry) + ": " + k.expr);
      Query q(c);
      q.setSql(std::string("select ") + k.expr + " from " + table);
      q.open();
      EXPECT_EQ(q.asString(0), k.expected);
      // asString and text must agree byte for byte, zero bytes included.
      EXPECT_EQ(q.text(0), k.expected);
    }
  }
}

}  // namespace
}  // namespace dbx
