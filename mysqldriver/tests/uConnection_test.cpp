// The driver and connection objects: options, connect states, the statements sent at
// connect, transactions and error texts; against the private MariaDB where a session
// is needed.
#include "uConnection.h"

#include <cstdlib>

#include "kxtest.h"

namespace kestrix::test {
namespace {

const char* const kNotConnected = "Not connected to a MySQL server.";

// Each of the four driver options is set to 1000 plus its own ordinal, so every option holds a
// distinct value and a read from the wrong slot fails the comparison. Ordinal 4 is refused with
// DBXERR_NOTSUPPORTED on both the set and the get.
TEST(DriverTest, OptionsAreStored) {
  Ref<dbx::ISQLDriver> driver;
  // The entry function accepts null for its first two arguments and still returns 0 with a driver
  // in the Ref.
  ASSERT_EQ(getSQLDriverKestrix(nullptr, nullptr, driver.out()), 0);
  for (auto option :
       {dbx::eDrvBlobSize, dbx::eDrvCallBack, dbx::eDrvCallBackInfo, dbx::eDrvRestrict}) {
    EXPECT_EQ(driver->SetOption(option, 1000 + option), 0);
    int32_t v = 0;
    int16_t len = 0;
    EXPECT_EQ(driver->GetOption(option, &v, sizeof v, &len), 0);
    EXPECT_EQ(v, 1000 + option);
  }
  int32_t v = 0;
  EXPECT_EQ(driver->SetOption(dbx::TSQLDriverOption(4), 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(driver->GetOption(dbx::TSQLDriverOption(4), &v, sizeof v, nullptr),
            dbx::DBXERR_NOTSUPPORTED);
}

// Two entry calls must give two distinct objects. AddRef returning 2 on a fresh driver shows the
// Ref holds exactly one reference, and Release brings the count back to 1.
TEST(DriverTest, EveryEntryCallMakesAFreshDriver) {
  Ref<dbx::ISQLDriver> a, b;
  ASSERT_EQ(getSQLDriverKestrix(nullptr, nullptr, a.out()), 0);
  ASSERT_EQ(getSQLDriverKestrix(nullptr, nullptr, b.out()), 0);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(a->Release(), 1u);
  // With no embedded library loaded, UnloadMysqlLibrary reports -1.
  EXPECT_EQ(UnloadMysqlLibrary(), -1) << "no embedded library is loaded";
}

// Variants 1 and 2 with libraries that do not exist: their connect gives the load text.
TEST(DriverTest, LibraryVariantsFailWithTheLoadText) {
  // Both variables name library files that do not exist, so each variant fails when it tries to
  // load at connect. The third argument 1 overwrites any value already in the environment. The
  // variables stay set for the rest of the process.
  setenv("VLT_MYSQL_EMBEDDED_LIB", "libkestrix-absent-embedded.so", 1);
  setenv("VLT_MYSQL_CLIENT_LIB", "libkestrix-absent-client.so", 1);
  // Only the prefix of the error is compared, because the loader's own message follows the "Error:
  // " part.
  struct Case {
    dbx::GetSQLDriverFunc entry;
    const char* prefix;
  } cases[] = {
      {getSQLDriverKestrixE, "Failed to load embedded mysql library. Error: "},
      {getSQLDriverKestrixL, "Failed to load the mysql client library. Error: "},
  };
  for (const auto& c : cases) {
    Ref<dbx::ISQLDriver> driver;
    Ref<dbx::ISQLConnection> conn;
    // Creating the driver and the connection succeeds even though the library is missing. The
    // failure only surfaces at connect, and afterwards getSQLCommand is refused as well.
    ASSERT_EQ(c.entry("", "", driver.out()), 0);
    ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
    EXPECT_EQ(conn->connect("db", "u", "p"), dbx::DBXERR_DRIVERERROR);
    EXPECT_TRUE(errorOf(conn.get()).starts_with(c.prefix)) << c.prefix;
    Ref<dbx::ISQLCommand> cmd;
    EXPECT_EQ(conn->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
  }
}

// Each test gets a fresh driver and a connection that is never connected. getInt reads options as
// int32 and getBool reads them as int16. The sentinels -99 and 99 make an output that GetOption
// never wrote show up as a mismatch.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getSQLDriverKestrix("", "", driver.out()), 0);
    ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
  }
  std::string get(dbx::TSQLConnectionOption option) { return stringOption(conn.get(), option); }
  int32_t getInt(dbx::TSQLConnectionOption option) {
    int32_t v = -99;
    EXPECT_EQ(conn->GetOption(option, &v, sizeof v, nullptr), 0) << option;
    return v;
  }
  int16_t getBool(dbx::TSQLConnectionOption option) {
    int16_t v = 99;
    EXPECT_EQ(conn->GetOption(option, &v, sizeof v, nullptr), 0) << option;
    return v;
  }
  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> conn;
};

// Booleans read -1 for true and 0 for false. Without a session the connection reports its stored
// defaults: port 3306, a timeout of 30, an empty quote character, and the two default custom-info
// entries.
TEST_F(ConnectionTest, DefaultsWhileNotConnected) {
  EXPECT_EQ(getBool(dbx::eConnAutoCommit), -1);
  EXPECT_EQ(getBool(dbx::eConnBlockingMode), 0);
  EXPECT_EQ(getInt(dbx::eConnBlobSize), 0);
  EXPECT_EQ(getInt(dbx::eConnTxnIsoLevel), dbx::xilREADCOMMITTED);
  EXPECT_EQ(getInt(dbx::eConnMaxActiveComm), 0);
  EXPECT_EQ(getBool(dbx::eConnRollbackRetain), -1);
  EXPECT_EQ(getBool(dbx::eConnSupportsTransaction), -1);
  EXPECT_EQ(getBool(dbx::eConnMultipleTransaction), 0);
  EXPECT_EQ(getInt(dbx::eConnTimeOut), 30);
  EXPECT_EQ(get(dbx::eConnHostName), "localhost");
  EXPECT_EQ(get(dbx::eConnServerPort), "3306");
  EXPECT_EQ(get(dbx::eConnObjectQuoteChar), "");
  EXPECT_EQ(get(dbx::eConnCustomInfo), "Compressed=True,UseSSL=False");
  // The handle starts out pointing at itself, so a read that writes null is visible as a change.
  // No session means the native handle is nullptr.
  void* handle = &handle;
  EXPECT_EQ(conn->GetOption(dbx::eConnNativeHandle, &handle, sizeof handle, nullptr), 0);
  EXPECT_EQ(handle, nullptr);
}

// Without a session, each value is stored and returned exactly as given. Autocommit set with 0
// reads back as 0.
TEST_F(ConnectionTest, StoredOptionsRoundTrip) {
  struct Case {
    dbx::TSQLConnectionOption option;
    int32_t value;
  } cases[] = {{dbx::eConnBlobSize, 64},
               {dbx::eConnCallBack, 7},
               {dbx::eConnCallBackInfo, 9},
               {dbx::eConnTimeOut, 5},
               {dbx::eConnTxnIsoLevel, dbx::xilREPEATABLEREAD}};
  for (const auto& c : cases) {
    EXPECT_EQ(conn->SetOption(c.option, c.value), 0) << c.option;
    EXPECT_EQ(getInt(c.option), c.value) << c.option;
  }
  EXPECT_EQ(conn->SetOption(dbx::eConnAutoCommit, 0), 0);
  EXPECT_EQ(getBool(dbx::eConnAutoCommit), 0);
}

// The rows run in order on one connection, and each row builds on the state the previous row left.
// Traced through: "dbhost:3307" sets port 3307. "other:abc" and "plain" keep 3307. An empty port
// value resets to 3306. "4000" is taken. "x1" resets to 3306 again. "h:" yields host "h" with
// 3306.
TEST_F(ConnectionTest, HostNameAndPort) {
  struct Case {
    const char* option;  // eConnHostName value, or nullptr for the port row
    const char* port;    // eConnServerPort value when option is nullptr
    const char *host, *wantPort;
  } cases[] = {
      {"dbhost:3307", nullptr, "dbhost", "3307"},
      {"other:abc", nullptr, "other", "3307"},  // port kept
      {"plain", nullptr, "plain", "3307"},
      {nullptr, "", "plain", "3306"},  // empty port value
      {nullptr, "4000", "plain", "4000"},
      {nullptr, "x1", "plain", "3306"},
      {"h:", nullptr, "h", "3306"},
  };
  for (const auto& c : cases) {
    if (c.option) {
      EXPECT_EQ(conn->SetOption(dbx::eConnHostName, str(c.option)), 0);
    } else {
      EXPECT_EQ(conn->SetOption(dbx::eConnServerPort, str(c.port)), 0);
    }
    // The streamed text names the row's input, so a failure shows which row broke.
    EXPECT_EQ(get(dbx::eConnHostName), c.host) << (c.option ? c.option : c.port);
    EXPECT_EQ(get(dbx::eConnServerPort), c.wantPort) << (c.option ? c.option : c.port);
  }
}

// The host and port reach the wire client: its failure text names them.
TEST_F(ConnectionTest, FailedConnectNamesTheWireClientsHostAndPort) {
  // Port 1 on the loopback address makes the connect fail inside the wire client. The failure text
  // must carry the host and port split out of the option.
  ASSERT_EQ(conn->SetOption(dbx::eConnHostName, str("127.0.0.1:1")), 0);
  EXPECT_EQ(conn->connect("db", "user", "pw"), dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(conn.get());
  // The reason text comes from the wire client and can vary, so only the fixed start and end are
  // checked.
  EXPECT_TRUE(
      text.starts_with("Failed to connect to MySQL server (Host: \"127.0.0.1\"; Port: "
                       "\"1\"; Error: \"2003\"; Reason: \""))
      << text;
  EXPECT_TRUE(text.ends_with("\").")) << text;
  // A second read of the error returns empty: the text is cleared once it has been fetched.
  EXPECT_EQ(errorOf(conn.get()), "") << "delivered once";
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(conn->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR) << "still not connected";
  EXPECT_FALSE(cmd);
}

// Each row sets the quote character first, and only its first character is kept ("`x" reads back
// as "`"). For the quoted-name option, surrounding quote characters are stripped and then added
// again. With an empty quote character the value is kept verbatim. The plain object name "`t`" is
// wrapped as given, giving "``t``". A leading dot of a qualified name is dropped.
TEST_F(ConnectionTest, NamesAndQuoting) {
  struct Case {
    const char* quote;
    dbx::TSQLConnectionOption option;
    const char* value;
    const char *objectName, *quotedName;
  } cases[] = {
      {"\"", dbx::eConnQuotedObjectName, "\"Orders\"", "Orders", "\"Orders\""},
      {"\"", dbx::eConnQuotedObjectName, "\"Orders", "Orders", "\"Orders\""},
      {"\"", dbx::eConnQuotedObjectName, "Orders", "Orders", "\"Orders\""},
      {"", dbx::eConnQuotedObjectName, "\"Orders\"", "\"Orders\"", "\"Orders\""},
      {"`x", dbx::eConnObjectName, "`t`", "`t`", "``t``"},
      {"", dbx::eConnQualifiedName, ".db.t", "db.t", "db.t"},
      {"", dbx::eConnQualifiedName, "db.t", "db.t", "db.t"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(conn->SetOption(dbx::eConnObjectQuoteChar, str(c.quote)), 0);
    EXPECT_EQ(get(dbx::eConnObjectQuoteChar), std::string(c.quote).substr(0, 1));
    ASSERT_EQ(conn->SetOption(c.option, str(c.value)), 0);
    EXPECT_EQ(get(dbx::eConnObjectName), c.objectName) << c.value;
    EXPECT_EQ(get(dbx::eConnQuotedObjectName), c.quotedName) << c.value;
  }
  // The qualified name can be set but not read back.
  char buf[8];
  EXPECT_EQ(conn->GetOption(dbx::eConnQualifiedName, buf, sizeof buf, nullptr),
            dbx::DBXERR_NOTSUPPORTED);
  // The catalog name set here is also what the database-name option reports.
  EXPECT_EQ(conn->SetOption(dbx::eConnCatalogName, str("somedb")), 0);
  EXPECT_EQ(get(dbx::eConnCatalogName), "somedb");
  EXPECT_EQ(get(dbx::eConnDatabaseName), "somedb");
  EXPECT_EQ(conn->SetOption(dbx::eConnSchemaName, str("someone")), 0);
  EXPECT_EQ(get(dbx::eConnSchemaName), "someone") << "the wire client's user";
}

// The rows run in order on one connection. Key names match regardless of case, unknown keys are
// dropped, and the output always starts with Compressed and UseSSL. UseSSL is reported True only
// in the rows that also give Cipher, or both ClientCertificate and ClientKey. A quoted entry keeps
// its quotes.
TEST_F(ConnectionTest, CustomInfo) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"UseSSL=True", "Compressed=True,UseSSL=False"},
      {"UseSSL=True,Cipher=AES256-SHA", "Compressed=True,UseSSL=True,Cipher=AES256-SHA"},
      {"usessl=1,ClientCertificate=c.pem", "Compressed=True,UseSSL=False,ClientCertificate=c.pem"},
      {"UseSSL=True,ClientCertificate=c.pem,ClientKey=k.pem",
       "Compressed=True,UseSSL=True,ClientCertificate=c.pem,ClientKey=k.pem"},
      {"Compressed=False", "Compressed=False,UseSSL=False"},  // strings emptied: TLS off
      {"Compressed=maybe", "Compressed=False,UseSSL=False"},
      {"COMPRESSED=true,CAFile=/x/ca.pem,CAPath=/x",
       "Compressed=True,UseSSL=False,CAFile=/x/ca.pem,CAPath=/x"},
      {"\"Cipher=A B\",UseSSL=True", "Compressed=True,UseSSL=True,\"Cipher=A B\""},
      {"Unknown=1", "Compressed=True,UseSSL=False"},
      {"", "Compressed=True,UseSSL=False"},
      // Off by default, listed only when on; absent or unreadable values keep the setting.
      {"AllowOldPasswords=True,PingBeforeQuery=1,ReadTimeout=30",
       "Compressed=True,UseSSL=False,AllowOldPasswords=True,PingBeforeQuery=True,ReadTimeout=30"},
      {"ReadTimeout=soon",
       "Compressed=True,UseSSL=False,AllowOldPasswords=True,PingBeforeQuery=True,ReadTimeout=30"},
      {"AllowOldPasswords=False,PingBeforeQuery=False,ReadTimeout=0",
       "Compressed=True,UseSSL=False"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(conn->SetOption(dbx::eConnCustomInfo, str(c.in)), 0);
    EXPECT_EQ(get(dbx::eConnCustomInfo), c.out) << c.in;
  }
}

// Each refusal names the rejected option's ordinal in quotes, for the set path and the get path
// alike.
TEST_F(ConnectionTest, UnknownOptionsGiveFiveWithTheirOrdinal) {
  EXPECT_EQ(conn->SetOption(dbx::eConnRoleName, str("r")), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(conn.get()), "Invalid option to ISQLConnection.SetOption call: \"3\"");
  char buf[16];
  EXPECT_EQ(conn->GetOption(dbx::TSQLConnectionOption(40), buf, sizeof buf, nullptr),
            dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(conn.get()), "Invalid option to ISQLConnection.GetOption call: \"40\"");
  // These options can be read but not set. Even a value of 0 is refused.
  for (auto option : {dbx::eConnBlockingMode, dbx::eConnNativeHandle, dbx::eConnServerVersion,
                      dbx::eConnDatabaseName, dbx::eConnMaxActiveComm, dbx::eConnRollbackRetain,
                      dbx::eConnSupportsTransaction, dbx::eConnMultipleTransaction}) {
    EXPECT_EQ(conn->SetOption(option, 0), dbx::DBXERR_NOTSUPPORTED) << option;
  }
}

// A buffer length of 5 gets four characters plus the terminator, and len reports 4. buf[5] still
// holding '-' shows nothing was written past the given length.
TEST_F(ConnectionTest, StringOptionsNeverOverrunTheBuffer) {
  ASSERT_EQ(conn->SetOption(dbx::eConnHostName, str("abcdefghij")), 0);
  char buf[8] = "-------";
  int16_t len = -1;
  EXPECT_EQ(conn->GetOption(dbx::eConnHostName, buf, 5, &len), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(buf[5], '-');
}

// Without a session, disconnect, getSQLCommand, getSQLMetaData, commit and beginTransaction each
// fail with the not-connected text, and their output Refs stay empty. rollback alone returns 0 and
// leaves no error text.
TEST_F(ConnectionTest, OperationsThatNeedASession) {
  EXPECT_EQ(conn->disconnect(), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(conn.get()), kNotConnected);
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(conn->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_FALSE(cmd);
  EXPECT_EQ(errorOf(conn.get()), kNotConnected);
  Ref<dbx::ISQLMetaData> meta;
  EXPECT_EQ(conn->getSQLMetaData(meta.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_FALSE(meta);
  EXPECT_EQ(errorOf(conn.get()), kNotConnected);
  dbx::TTransactionDesc desc;
  EXPECT_EQ(conn->rollback(&desc), 0);
  EXPECT_EQ(errorOf(conn.get()), "");
  EXPECT_EQ(conn->commit(&desc), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(conn.get()), kNotConnected);
  EXPECT_EQ(conn->beginTransaction(&desc), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(conn.get()), kNotConnected);
}

// ---- against the private MariaDB ----

using ConnectedTest = ServerTest;

// A second connect is refused whatever its arguments are, and the text names the host and port of
// the open session. The unchanged CONNECTION_ID shows that the refused call did not touch the
// session.
TEST_F(ConnectedTest, ConnectTwiceKeepsTheSession) {
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  std::string id = scalar("SELECT CONNECTION_ID()");
  const auto& server = vlt::test::mysqlServer();
  EXPECT_EQ(connection->connect("x", "y", "z"), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(connection.get()), "Allready connected to a MySQL server (Host: \"" +
                                           server.host + "\"; Port:\"" +
                                           std::to_string(server.port) + "\").");
  EXPECT_EQ(scalar("SELECT CONNECTION_ID()"), id) << "connected and usable";
}

// Without any stored settings, the connect itself turns autocommit on and sets READ-COMMITTED. The
// server's autocommit of 1 reads back as -1 through the option.
TEST_F(ConnectedTest, DefaultsAreAppliedAtConnect) {
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  EXPECT_EQ(scalar("SELECT @@autocommit"), "1");
  EXPECT_EQ(scalar("SELECT @@tx_isolation"), "READ-COMMITTED") << "server default is REPEATABLE";
  int16_t autoCommit = 0;
  // The buffer sizes 2 and 4 match the int16 and int32 outputs.
  EXPECT_EQ(connection->GetOption(dbx::eConnAutoCommit, &autoCommit, 2, nullptr), 0);
  EXPECT_EQ(autoCommit, -1);
  int32_t level = -1;
  EXPECT_EQ(connection->GetOption(dbx::eConnTxnIsoLevel, &level, 4, nullptr), 0);
  EXPECT_EQ(level, dbx::xilREADCOMMITTED);
}

// Settings stored before connect are sent when the session opens. While connected, each SetOption
// changes the server at once. xilCUSTOM maps to SERIALIZABLE.
TEST_F(ConnectedTest, StoredSettingsAreAppliedAtConnectAndAtOnce) {
  ASSERT_EQ(connection->SetOption(dbx::eConnAutoCommit, 0), 0);
  ASSERT_EQ(connection->SetOption(dbx::eConnTxnIsoLevel, dbx::xilREPEATABLEREAD), 0);
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  EXPECT_EQ(scalar("SELECT @@autocommit"), "0");
  EXPECT_EQ(scalar("SELECT @@tx_isolation"), "REPEATABLE-READ");

  struct Case {
    dbx::TTransIsolationLevel level;
    const char* serverName;
  } cases[] = {{dbx::xilDIRTYREAD, "READ-UNCOMMITTED"},
               {dbx::xilCUSTOM, "SERIALIZABLE"},
               {dbx::xilREADCOMMITTED, "READ-COMMITTED"}};
  for (const auto& c : cases) {
    ASSERT_EQ(connection->SetOption(dbx::eConnTxnIsoLevel, c.level), 0);
    EXPECT_EQ(scalar("SELECT @@tx_isolation"), c.serverName);
    int32_t level = -1;
    EXPECT_EQ(connection->GetOption(dbx::eConnTxnIsoLevel, &level, 4, nullptr), 0);
    EXPECT_EQ(level, c.level) << c.serverName;
  }
  ASSERT_EQ(connection->SetOption(dbx::eConnAutoCommit, 1), 0);
  EXPECT_EQ(scalar("SELECT @@autocommit"), "1");
  // The statement bypasses the option, yet GetOption reports 0 afterwards, so autocommit is read
  // from the server and not from the stored value.
  exec("SET AUTOCOMMIT = 0");
  int16_t autoCommit = 0;
  EXPECT_EQ(connection->GetOption(dbx::eConnAutoCommit, &autoCommit, 2, nullptr), 0);
  EXPECT_EQ(autoCommit, 0) << "asked of the server";
}

// The host and port come from the test server, and only the password is wrong, so the refusal
// comes from the server itself. Its error number and "Access denied" text are passed through. The
// SetOption results are not checked here.
TEST_F(ConnectedTest, WrongPasswordGivesTheServersWords) {
  const auto& server = vlt::test::mysqlServer();
  std::string port = std::to_string(server.port);
  connection->SetOption(dbx::eConnHostName, str(server.host.c_str()));
  connection->SetOption(dbx::eConnServerPort, str(port.c_str()));
  EXPECT_EQ(connection->connect(server.database.c_str(), server.user.c_str(), "wrong"),
            dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(connection.get());
  EXPECT_NE(text.find("; Error: \"1045\"; Reason: \"Access denied"), std::string::npos) << text;
}

// After a disconnect the connection refuses commands with the not-connected text. A new connect
// opens a session with a different CONNECTION_ID.
TEST_F(ConnectedTest, DisconnectAndConnectAgain) {
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  std::string first = scalar("SELECT CONNECTION_ID()");
  EXPECT_EQ(connection->disconnect(), 0);
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(connection->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(connection.get()), kNotConnected);
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  EXPECT_NE(scalar("SELECT CONNECTION_ID()"), first) << "a new session";
}

TEST_F(ConnectedTest, Transactions) {
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  // A temporary InnoDB table exists only in this session and honours rollback, so the row counts
  // show whether each transaction ended as asked.
  exec("CREATE TEMPORARY TABLE kxdrv_conn_tx (n INT) ENGINE=InnoDB");
  dbx::TTransactionDesc desc;
  ASSERT_EQ(connection->beginTransaction(&desc), 0);
  exec("INSERT INTO kxdrv_conn_tx VALUES (1)");
  ASSERT_EQ(connection->rollback(&desc), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kxdrv_conn_tx"), "0");
  ASSERT_EQ(connection->beginTransaction(&desc), 0);
  exec("INSERT INTO kxdrv_conn_tx VALUES (2)");
  ASSERT_EQ(connection->commit(&desc), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kxdrv_conn_tx"), "1");

  // Another level in the descriptor is applied before BEGIN.
  desc.isolationLevel = dbx::xilREPEATABLEREAD;
  ASSERT_EQ(connection->beginTransaction(&desc), 0);
  EXPECT_EQ(scalar("SELECT @@tx_isolation"), "REPEATABLE-READ");
  ASSERT_EQ(connection->rollback(&desc), 0);
}

// After connect, the database name is the server's database. Setting the catalog selects it on the
// server at once. An unknown database returns DBXERR_DRIVERERROR with the server's error number in
// the text.
TEST_F(ConnectedTest, DatabaseCatalogAndVersion) {
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  const auto& server = vlt::test::mysqlServer();
  EXPECT_EQ(stringOption(connection.get(), dbx::eConnDatabaseName), server.database);
  ASSERT_EQ(connection->SetOption(dbx::eConnCatalogName, str("information_schema")), 0);
  EXPECT_EQ(scalar("SELECT DATABASE()"), "information_schema") << "selected at once";
  EXPECT_EQ(stringOption(connection.get(), dbx::eConnCatalogName), "information_schema");
  EXPECT_EQ(connection->SetOption(dbx::eConnCatalogName, str("kxdrv_no_such_db")),
            dbx::DBXERR_DRIVERERROR);
  EXPECT_NE(errorOf(connection.get()).find("\"1049\""), std::string::npos);
  // The USE statement bypasses the option, and the later read still reports the server's database,
  // so the name is fetched from the server.
  exec(("USE " + server.database).c_str());
  EXPECT_EQ(stringOption(connection.get(), dbx::eConnDatabaseName), server.database)
      << "asked of the server";
  std::string version = stringOption(connection.get(), dbx::eConnServerVersion);
  EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
}

// CAFile reaches the wire client: the server's chain verifies against its own CA and
// fails against an unrelated one.
TEST_F(ConnectedTest, TlsWithCustomInfo) {
  // The test is skipped when the server has no TLS directory. The custom info echoes back
  // unchanged apart from the default entries placed in front of it.
  const std::string dir = vlt::test::mysqlServer().tlsDir;
  if (dir.empty()) GTEST_SKIP() << "no TLS directory";
  std::string info = "UseSSL=True,Cipher=HIGH,CAFile=" + dir + "/ca-cert.pem";
  ASSERT_EQ(connection->SetOption(dbx::eConnCustomInfo, str(info.c_str())), 0);
  EXPECT_EQ(stringOption(connection.get(), dbx::eConnCustomInfo),
            "Compressed=True,UseSSL=True,Cipher=HIGH,CAFile=" + dir + "/ca-cert.pem");
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  // Column 2 of SHOW STATUS holds the value. A TLS session reports a version starting with
  // "TLSv1.".
  auto cursor = open("SHOW SESSION STATUS LIKE 'Ssl_version'");
  ASSERT_TRUE(cursor);
  char version[64];
  bool blank = true;
  ASSERT_EQ(cursor->getString(2, version, &blank), 0);
  EXPECT_TRUE(std::string(version).starts_with("TLSv1.")) << version;
  // The cursor is released before the session is closed.
  cursor.reset();
  ASSERT_EQ(connection->disconnect(), 0);

  // The same settings with an unrelated CA must make the connect fail.
  info = "UseSSL=True,Cipher=HIGH,CAFile=" + dir + "/other-ca-cert.pem";
  ASSERT_EQ(connection->SetOption(dbx::eConnCustomInfo, str(info.c_str())), 0);
  EXPECT_EQ(connect(), dbx::DBXERR_DRIVERERROR);
  EXPECT_TRUE(errorOf(connection.get()).starts_with("Failed to connect to MySQL server"));
}

// A changed compression setting closes the open session; the next statement reconnects.
TEST_F(ConnectedTest, ChangedCustomInfoReopensTheSession) {
  // Asked for outright: the server is on this machine, where it is off by default.
  ASSERT_EQ(connection->SetOption(dbx::eConnCustomInfo, str("Compressed=True")), 0);
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  // The lambda reads the Compression status value from column 2 of the SHOW output into a 16-byte
  // buffer.
  auto compression = [&] {
    auto cursor = open("SHOW SESSION STATUS LIKE 'Compression'");
    char value[16] = "";
    bool blank = true;
    EXPECT_EQ(cursor->getString(2, value, &blank), 0);
    return std::string(value);
  };
  EXPECT_EQ(compression(), "ON");
  std::string before = scalar("SELECT CONNECTION_ID()");
  // Setting the option closes the session, and the next statement opens a new one with compression
  // off, as the new CONNECTION_ID shows.
  ASSERT_EQ(connection->SetOption(dbx::eConnCustomInfo, str("Compressed=False")), 0);
  EXPECT_NE(scalar("SELECT CONNECTION_ID()"), before);
  EXPECT_EQ(compression(), "OFF");
}

// A session re-opened under the connection (after a changed setting, or by the wire
// client after the server dropped it) gets the connection's settings back.
TEST_F(ConnectedTest, ReopenedSessionsKeepTheSettings) {
  // Autocommit 0 and REPEATABLE READ are stored before connect. The later session must get both
  // back after a custom-info change, and again after the wire client reopens it.
  ASSERT_EQ(connection->SetOption(dbx::eConnAutoCommit, 0), 0);
  ASSERT_EQ(connection->SetOption(dbx::eConnTxnIsoLevel, dbx::xilREPEATABLEREAD), 0);
  ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  std::string first = scalar("SELECT CONNECTION_ID()");
  ASSERT_EQ(connection->SetOption(dbx::eConnCustomInfo, str("Compressed=False")), 0);
  EXPECT_EQ(scalar("SELECT @@autocommit"), "0");
  EXPECT_EQ(scalar("SELECT @@tx_isolation"), "REPEATABLE-READ");
  std::string second = scalar("SELECT CONNECTION_ID()");
  EXPECT_NE(second, first);

  // Another session ends this one; the wire client re-opens it during the next statement
  // (which still runs with the server's defaults), and the statements after it see the
  // connection's settings again.
  Ref<dbx::ISQLConnection> other;
  // A second connection from the same driver ends this connection's session by its id.
  ASSERT_EQ(driver->getSQLConnection(other.out()), 0);
  ASSERT_EQ(connect(other.get()), 0) << errorOf(other.get());
  Ref<dbx::ISQLCommand> kill;
  ASSERT_EQ(other->getSQLCommand(kill.out()), 0);
  Ref<dbx::ISQLCursor> none;
  ASSERT_EQ(kill->executeImmediate(("KILL " + second).c_str(), none.out()), 0);
  // This statement's own result is ignored. It only triggers the reopen.
  scalar("SELECT 1");
  EXPECT_NE(scalar("SELECT CONNECTION_ID()"), second) << "re-opened";
  EXPECT_EQ(scalar("SELECT @@autocommit"), "0");
  EXPECT_EQ(scalar("SELECT @@tx_isolation"), "REPEATABLE-READ");
}

}  // namespace
}  // namespace kestrix::test
