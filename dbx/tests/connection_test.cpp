/*
 * Tests DriverLibrary and Connection against a fixture driver library that logs each call it
 * receives. The tests read that log through fixtureJournal and expect it to hold only the calls
 * made since its previous call. useFixture points a Connection at the fixture; judging by the
 * journal, it uses host db1:3307, database shop, user alice and password pw.
 */
#include "connection.h"

#include <gtest/gtest.h>

#include "error.h"
#include "fixture.h"
#include "query.h"

namespace dbx {
namespace {

using test::fixtureJournal;
using test::useFixture;

// The ".dll" suffix becomes ".so" with "lib" prepended, and the letter case is kept. Names without
// that suffix, full paths and a bare ".dll" pass through unchanged.
TEST(LibraryName, MapsDllNames) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"kestrix.dll", "libkestrix.so"},     {"KESTRIX.DLL", "libKESTRIX.so"},
      {"libfoo.so", "libfoo.so"},           {".dll", ".dll"},
      {"/opt/x/libk.so", "/opt/x/libk.so"}, {"dbexpora.dll", "libdbexpora.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapLibraryName(c.in), c.out) << c.in;
}

// The loader's steps, each with its own failure and text.
TEST(DriverLibraryTest, StepsAndTheirErrors) {
  // The state moves NotLoaded, then Loaded, then Resolved. The file is looked up in the program's
  // directory, and unload returns the state to NotLoaded.
  DriverLibrary lib;
  EXPECT_EQ(lib.state(), DriverLibrary::State::NotLoaded);
  ASSERT_TRUE(lib.load("dbxfixture.dll")) << lib.errorString();
  EXPECT_EQ(lib.path(), programDirectory() + "/libdbxfixture.so");
  EXPECT_EQ(lib.state(), DriverLibrary::State::Loaded);
  ASSERT_TRUE(lib.resolve("getSQLDriverFixture"));
  EXPECT_EQ(lib.state(), DriverLibrary::State::Resolved);
  EXPECT_NE(lib.entry(), nullptr);
  lib.unload();
  EXPECT_EQ(lib.state(), DriverLibrary::State::NotLoaded);
}

TEST(DriverLibraryTest, MissingEntrySymbolFailsResolve) {
  DriverLibrary lib;
  // The library loads but lacks the entry symbol, so resolve fails with state Failed and an error
  // text that names the symbol.
  ASSERT_TRUE(lib.load("dbxfixture_noentry.dll")) << lib.errorString();
  EXPECT_FALSE(lib.resolve("getSQLDriverFixture"));
  EXPECT_EQ(lib.state(), DriverLibrary::State::Failed);
  EXPECT_NE(lib.errorString().find("getSQLDriverFixture"), std::string::npos);
}

TEST(DriverLibraryTest, MissingLibraryFailsLoad) {
  DriverLibrary lib;
  EXPECT_FALSE(lib.load("nosuchdriver.dll"));
  EXPECT_EQ(lib.state(), DriverLibrary::State::Failed);
  // The error text names the mapped file, not the name that was given.
  EXPECT_NE(lib.errorString().find("libnosuchdriver.so"), std::string::npos) << lib.errorString();
  EXPECT_FALSE(lib.load(""));
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useFixture(conn);
    // Discards the calls made while useFixture set up the connection, so each test's journal
    // starts empty.
    fixtureJournal();
  }
  // Opens and expects an Error whose text contains `part`.
  void expectOpenFails(const std::string& part) {
    try {
      conn.open();
      ADD_FAILURE() << "open() succeeded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    EXPECT_FALSE(conn.connected());
    EXPECT_EQ(conn.state(), Connection::State::Closed);
    EXPECT_NE(conn.errorString().find(part), std::string::npos);
  }
  Connection conn;
};

TEST_F(ConnectionTest, DefaultsAreTheMySqlRow) {
  Connection c;
  EXPECT_EQ(c.connectionName(), "MySQLConnection");
  EXPECT_EQ(c.driverName(), "Kestrix");
  EXPECT_EQ(c.getDriverFunc(), "getSQLDriverKestrix");
  EXPECT_EQ(c.libraryName(), "kestrix.dll");
  EXPECT_EQ(c.vendorLib(), "notused.dll");
  EXPECT_FALSE(c.loginPrompt());
}

TEST_F(ConnectionTest, OpenHandsOverParametersThenConnects) {
  // Parameters become connection options before connect: "Custom String" becomes option 31 with
  // the text after the first "=". RepeatableRead becomes option 6 with value 1, and the timeout
  // becomes option 32.
  conn.params().push_back("Custom String=Compressed=False");
  conn.params().push_back("Fixture TransIsolation=RepeatableRead");
  conn.params().push_back("Connection Timeout=7");
  conn.open();
  EXPECT_TRUE(conn.connected());
  EXPECT_NE(conn.sqlConnection(), nullptr);
  EXPECT_EQ(fixtureJournal(),
            "entry notused.dll\n"
            "conn.SetOption 10 db1:3307\n"
            "conn.SetOption 6 1\n"
            "conn.SetOption 31 Compressed=False\n"
            "conn.SetOption 32 7\n"
            "connect shop alice pw\n");
  conn.close();
  EXPECT_EQ(fixtureJournal(), "disconnect\nconnection.release\ndriver.release\n");
  EXPECT_FALSE(conn.connected());
  conn.close();  // again: nothing happens
  EXPECT_EQ(fixtureJournal(), "");
}

TEST_F(ConnectionTest, CloseReleasesQueriesFirst) {
  conn.open();
  Query q(conn);
  q.setSql("select * from T");
  q.open();
  fixtureJournal();
  conn.close();
  // Open queries release their command and cursor before the session is disconnected and the
  // driver is released.
  EXPECT_EQ(fixtureJournal(),
            "command.release\ncursor.release\ndisconnect\nconnection.release\ndriver.release\n");
  EXPECT_FALSE(q.active());
}

TEST_F(ConnectionTest, ParamsReadIgnoringCase) {
  // paramValue splits at the first "=", so the value is "d=x", and a missing key gives "".
  // setParam rewrites a matching entry under its own spelling and appends an entry for a new key.
  conn.params() = {"hostname=h", "DATABASE=d=x"};
  EXPECT_EQ(conn.paramValue("HostName"), "h");
  EXPECT_EQ(conn.paramValue("DataBase"), "d=x");
  EXPECT_EQ(conn.paramValue("Password"), "");
  conn.setParam("HOSTNAME", "h2");
  conn.setParam("Password", "p");
  EXPECT_EQ(conn.params(), (std::vector<std::string>{"hostname=h2", "DATABASE=d=x", "Password=p"}));
}

TEST_F(ConnectionTest, ConnectFailureCarriesTheDriversText) {
  useFixture(conn, "denied");
  // A refused connect releases the connection and the driver without a disconnect call.
  expectOpenFails("Access denied for user 'denied'");
  EXPECT_EQ(fixtureJournal(),
            "entry notused.dll\nconn.SetOption 10 db1:3307\nconnect shop denied pw\n"
            "connection.release\ndriver.release\n");
}

TEST_F(ConnectionTest, EachLoadStepFailsWithItsText) {
  // Walks each step of open in turn: a missing library, a missing entry symbol, a factory that
  // fails, a refused option, an unknown isolation name and a timeout that is not a number.
  conn.setLibraryName("nosuchdriver.dll");
  expectOpenFails("libnosuchdriver.so");
  conn.setLibraryName("dbxfixture_noentry.dll");
  expectOpenFails("getSQLDriverFixture");
  conn.setLibraryName("dbxfixture.dll");
  conn.setGetDriverFunc("getSQLDriverFixtureFails");
  expectOpenFails("could not be created");
  conn.setGetDriverFunc("getSQLDriverFixture");
  conn.params().push_back("Custom String=refused");
  expectOpenFails("Option value refused");
  conn.params().back() = "Fixture TransIsolation=Serializable";
  expectOpenFails("Invalid transaction isolation");
  conn.params().back() = "Connection Timeout=soon";
  expectOpenFails("Invalid connection timeout");
  conn.params().pop_back();
  conn.open();  // and the connection is still usable afterwards
  EXPECT_TRUE(conn.connected());
}

TEST_F(ConnectionTest, TransactionsAndExecute) {
  EXPECT_THROW(conn.commit(), Error);  // not open
  conn.open();
  fixtureJournal();
  conn.startTransaction(xilREPEATABLEREAD);
  conn.commit();
  conn.rollback();
  // Each execute creates its own command and releases it even when the statement fails. The value
  // 3 is the row count the fixture reports.
  EXPECT_EQ(conn.execute("delete from T"), 3u);
  EXPECT_THROW(conn.execute("fail now"), Error);
  EXPECT_EQ(fixtureJournal(),
            "begin 1\ncommit\nrollback\ncommand.open\nexecuteImmediate delete from T\n"
            "command.release\ncommand.open\nexecuteImmediate fail now\ncommand.release\n");
}

TEST_F(ConnectionTest, DestroyedConnectionDetachesItsQueries) {
  auto c = std::make_unique<Connection>();
  useFixture(*c);
  c->open();
  Query q(*c);
  q.setSql("select 1");
  q.open();
  // Destroying the connection leaves the query inactive, and opening it afterwards throws.
  c.reset();
  EXPECT_FALSE(q.active());
  EXPECT_THROW(q.open(), Error);
}

}  // namespace
}  // namespace dbx
