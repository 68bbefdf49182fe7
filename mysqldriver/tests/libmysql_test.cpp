// The library back ends without an embedded server start: the loader (fixture libraries
// and absent names), column descriptors of both layouts, the server arguments, and the
// client-library variant against the private MariaDB, compared with the direct variant.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "kxtest.h"
#include "libmysql_describe.h"
#include "uLibBackend.h"
#include "uLibMysql.h"

namespace kestrix::test {
namespace {

std::string fixture(const char* kind) {
  return std::string(KESTRIX_FIXTURES) + "/libkestrix_fixture_" + kind + ".so";
}

// RTLD_NOLOAD makes dlopen return a handle only when the library is already mapped into the
// process, and it never maps it. A handle that is returned raises the library's reference count,
// so it is closed straight away to leave the count as it was.
bool stillLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// Each case points the environment variable at one fixture and checks four things: whether
// loadClientLibrary accepts it, which layout flag it reports, that the error text contains the
// expected fragment, and whether the library stays mapped. The fragment "" is found in any string,
// so the cases that load check only the first, second and fourth.
TEST(LoaderTest, ClientLibrariesByTheirEntryPoints) {
  struct Case {
    const char* kind;
    bool loads;
    bool is41;
    const char* error;  // part of the loader's message
    const char* why;
  } cases[] = {
      {"stmt", true, true, "", "mysql_stmt_prepare without mysql_prepare is 4.1"},
      {"pre41", true, false, "", "neither prepare call: the older layout"},
      {"missing", false, false, "mysql_num_rows", "a missing entry point fails the load"},
      {"absent", false, false, "libkestrix_fixture_absent.so", "no such file"},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.kind);
    // The last argument 1 overwrites the value from the previous case, so each case loads only its
    // own fixture.
    setenv(lib::kClientLibraryEnv, path.c_str(), 1);
    std::string error;
    const lib::TMysqlApi* api = lib::loadClientLibrary(error);
    EXPECT_EQ(api != nullptr, c.loads) << c.why << ": " << error;
    if (api) {
      EXPECT_EQ(api->is41, c.is41) << c.why;
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.why << ": " << error;
    // A library that loaded stays mapped because the returned table points into it. A rejected one
    // must be closed again, which RTLD_NOLOAD confirms.
    EXPECT_EQ(stillLoaded(path), c.loads) << c.why << ": no half-loaded library";
  }
  // The variable is removed so that later tests in this process, such as the next one, go through
  // the default client library.
  unsetenv(lib::kClientLibraryEnv);
}

// dlsym is checked first on the installed library. This confirms it has mysql_stmt_prepare and
// lacks mysql_prepare, so the loader's is41 answer for it is the one the fixture table calls 4.1.
TEST(LoaderTest, TheInstalledClientLibraryIs41) {
  void* h = dlopen(lib::kClientLibraryDefault, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_EQ(dlsym(h, "mysql_prepare"), nullptr) << "the case this test is about";
  EXPECT_NE(dlsym(h, "mysql_stmt_prepare"), nullptr);
  dlclose(h);
  std::string error;
  const lib::TMysqlApi* api = lib::loadClientLibrary(error);
  ASSERT_NE(api, nullptr) << error;
  EXPECT_TRUE(api->is41);
}

// The environment variable names an embedded library that does not exist. connect must fail with
// the loader's message, which includes that name. No session may be counted and no library may be
// marked loaded, and UnloadMysqlLibrary is expected to answer -1 when there is nothing to unload.
TEST(LoaderTest, AbsentEmbeddedLibraryLeavesNoSession) {
  setenv(lib::kEmbeddedLibraryEnv, "libkestrix-absent-embedded.so", 1);
  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> conn;
  ASSERT_EQ(getSQLDriverKestrixE("", "", driver.out()), 0);
  ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
  EXPECT_EQ(conn->connect("test", "", ""), dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(conn.get());
  EXPECT_TRUE(text.starts_with("Failed to load embedded mysql library. Error: ")) << text;
  EXPECT_NE(text.find("libkestrix-absent-embedded.so"), std::string::npos) << text;
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
  EXPECT_FALSE(lib::embeddedLibraryLoaded());
  EXPECT_EQ(UnloadMysqlLibrary(), -1);
  unsetenv(lib::kEmbeddedLibraryEnv);
}

// The first element is the driver file. serverArguments puts "--no-defaults" at index 1 unless it
// is already there, and it drops empty strings. For example, {"/lib/k.so", "", "--datadir=/d", ""}
// becomes {"/lib/k.so", "--no-defaults", "--datadir=/d"}.
TEST(ServerArgumentsTest, NoDefaultsComesRightAfterTheDriverFile) {
  using V = std::vector<std::string>;
  struct Case {
    V given, expected;
    const char* why;
  } cases[] = {
      {{"/lib/k.so"}, {"/lib/k.so", "--no-defaults"}, "no custom info"},
      {{"/lib/k.so", "--datadir=/d"}, {"/lib/k.so", "--no-defaults", "--datadir=/d"}, "inserted"},
      {{"/lib/k.so", "--no-defaults", "--datadir=/d"},
       {"/lib/k.so", "--no-defaults", "--datadir=/d"},
       "already first: not twice"},
      {{"/lib/k.so", "", "--datadir=/d", ""},
       {"/lib/k.so", "--no-defaults", "--datadir=/d"},
       "empty lines are no arguments"},
  };
  for (const Case& c : cases) EXPECT_EQ(lib::serverArguments(c.given), c.expected) << c.why;
}

// Lines may end in CRLF, LF or a lone CR. Each line is read back ending in CRLF, the last line
// too. For example, "--b\r--c" becomes "--b\r\n--c\r\n".
TEST(ServerArgumentsTest, CustomInfoLinesComeBackWithCrLf) {
  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> conn;
  ASSERT_EQ(getSQLDriverKestrixE("", "", driver.out()), 0);
  ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
  ASSERT_EQ(conn->SetOption(dbx::eConnCustomInfo, str("--datadir=/d\r\n--a\n--b\r--c")), 0);
  EXPECT_EQ(stringOption(conn.get(), dbx::eConnCustomInfo),
            "--datadir=/d\r\n--a\r\n--b\r\n--c\r\n");
}

// The same column is described once as a 4.1 MYSQL_FIELD and once in the older TPre41MysqlField
// layout. f41{} zero-fills the members not set here. The older struct is filled by position, with
// nullptr in its third slot.
TEST(DescriptorTest, BothLayoutsGiveTheSameField) {
  char name[] = "price", table[] = "t";
  MYSQL_FIELD f41{};
  f41.name = name;
  f41.table = table;
  f41.type = MYSQL_TYPE_NEWDECIMAL;
  f41.length = 12;
  f41.max_length = 7;
  f41.flags = NOT_NULL_FLAG;
  f41.decimals = 3;
  TPre41MysqlField old{name, table, nullptr, MYSQL_TYPE_NEWDECIMAL, 12, 7, NOT_NULL_FLAG, 3};
  // Both descriptors pass as untyped pointers. readColumnDescriptor chooses the layout from the
  // flag alone, and "<< is41" tells which layout failed.
  for (const auto& [descriptor, is41] :
       {std::pair<const void*, bool>{&f41, true}, std::pair<const void*, bool>{&old, false}}) {
    dm::TMysqlField f = readColumnDescriptor(descriptor, is41);
    EXPECT_EQ(f.name, "price") << is41;
    EXPECT_EQ(f.table, "t") << is41;
    EXPECT_EQ(f.type, uint32_t(MYSQL_TYPE_NEWDECIMAL)) << is41;
    EXPECT_EQ(f.length, 12u) << is41;
    EXPECT_EQ(f.maxLength, 7u) << is41;
    EXPECT_EQ(f.flags, uint32_t(NOT_NULL_FLAG)) << is41;
    EXPECT_EQ(f.decimals, 3u) << is41;
  }
}

// The direct variant's fixture, with a second connection of the client-library variant.
class ClientLibraryTest : public ServerTest {
 protected:
  // Two connections reach the same server. connection uses the direct variant, and lib uses the
  // client-library variant from getSQLDriverKestrixL. If the base fixture skips for lack of a
  // server, nothing is connected.
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(connect(), 0) << errorOf(connection.get());
    ASSERT_EQ(getSQLDriverKestrixL("", "", libDriver.out()), 0);
    ASSERT_EQ(libDriver->getSQLConnection(lib.out()), 0);
    ASSERT_EQ(connect(lib.get()), 0) << errorOf(lib.get());
  }
  Ref<dbx::ISQLDriver> libDriver;
  Ref<dbx::ISQLConnection> lib;
};

// Each metadata cursor is opened on both connections and reduced by describe to its columns and
// rows. The non-empty check on the direct variant keeps two empty results from counting as a
// match.
TEST_F(ClientLibraryTest, MetadataCursorsMatchTheDirectVariant) {
  exec("DROP TABLE IF EXISTS libmysql_meta");
  exec(
      "CREATE TABLE libmysql_meta (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
      "code INT, UNIQUE KEY libmysql_u (name), KEY libmysql_k (code))");
  exec("INSERT INTO libmysql_meta (name, code) VALUES ('twelve chars', 1), ('x', 2)");
  using Open = std::function<dbx::SQLResult(dbx::ISQLMetaData*, dbx::ISQLCursor**)>;
  const std::pair<const char*, Open> cases[] = {
      {"tables",
       [](auto* m, auto** c) { return m->getTables("libmysql_meta", dbx::eSQLTable, c); }},
      {"columns", [](auto* m, auto** c) { return m->getColumns("libmysql_meta", "", 0, c); }},
      {"indices", [](auto* m, auto** c) { return m->getIndices("libmysql_meta", 0, c); }},
  };
  for (const auto& [what, open] : cases) {
    Described seen[2];
    dbx::ISQLConnection* connections[2] = {connection.get(), lib.get()};
    for (int i = 0; i < 2; ++i) {
      Ref<dbx::ISQLMetaData> meta;
      ASSERT_EQ(connections[i]->getSQLMetaData(meta.out()), 0) << what;
      Ref<dbx::ISQLCursor> cur;
      ASSERT_EQ(open(meta.get(), cur.out()), 0) << what << ": " << errorOf(meta.get());
      seen[i] = describe(cur.get());
    }
    EXPECT_FALSE(seen[0].rows.empty()) << what;
    EXPECT_EQ(seen[1].columns, seen[0].columns) << what;
    EXPECT_EQ(seen[1].rows, seen[0].rows) << what;
  }
  exec("DROP TABLE libmysql_meta");
}

TEST_F(ClientLibraryTest, ResultsAndDescriptorsMatchTheDirectVariant) {
  exec("DROP TABLE IF EXISTS libmysql_types");
  exec(
      "CREATE TABLE libmysql_types (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
      "price DECIMAL(10,3), made DATETIME, day DATE, note TEXT, big BIGINT, ratio DOUBLE, "
      "small SMALLINT NOT NULL DEFAULT 0)");
  // The rows cover ordinary values, a row that is NULL in every nullable column, and edge values.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so a conversion through
  // double would show up as a difference.
  exec(
      "INSERT INTO libmysql_types (name, price, made, day, note, big, ratio, small) VALUES "
      "('twelve chars', 12.5, '2024-02-29 13:14:15', '2024-02-29', 'tab\there', "
      "9007199254740993, 0.25, -7), (NULL, NULL, NULL, NULL, NULL, NULL, NULL, 3), "
      "('', -0.001, '1999-12-31 23:59:59', '1999-12-31', '', -1, -1.5e10, 0)");
  // The statements cover a full table, an empty result, aggregates, literals with untyped and cast
  // NULLs, and a SHOW statement. Each is compared column by column and row by row between the two
  // variants.
  for (const char* sql : {
           "SELECT * FROM libmysql_types ORDER BY id",
           "SELECT * FROM libmysql_types WHERE id < 0",
           "SELECT COUNT(*), SUM(price), MAX(name) FROM libmysql_types",
           "SELECT 'x' AS a, NULL AS b, 1.5 AS c, CAST(NULL AS SIGNED) AS d",
           "SHOW COLUMNS FROM libmysql_types",
       }) {
    Described direct = describe(connection.get(), sql), client = describe(lib.get(), sql);
    EXPECT_EQ(client.columns, direct.columns) << sql;
    EXPECT_EQ(client.rows, direct.rows) << sql;
  }
  exec("DROP TABLE libmysql_types");
}

// The test runs only on the client-library connection. It covers rows affected, the server's
// syntax error 1064 in the driver's error format, the version and database options, an unsupported
// custom option that reads back empty, commit, and disconnect. After disconnect, getSQLCommand is
// refused until connect opens a new session.
TEST_F(ClientLibraryTest, StatementsErrorsAndOptions) {
  Ref<dbx::ISQLCommand> cmd;
  ASSERT_EQ(lib->getSQLCommand(cmd.out()), 0);
  Ref<dbx::ISQLCursor> cur;
  ASSERT_EQ(cmd->executeImmediate("CREATE TEMPORARY TABLE libmysql_tmp (a INT)", cur.out()), 0);
  ASSERT_EQ(cmd->executeImmediate("INSERT INTO libmysql_tmp VALUES (1),(2),(3)", cur.out()), 0);
  uint32_t rows = 0;
  EXPECT_EQ(cmd->getRowsAffected(&rows), 0);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(cmd->executeImmediate("SELEKT 1", cur.out()), dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(cmd.get());
  EXPECT_TRUE(text.starts_with("Failed to query the server.(Error \"1064\"; Reason \"")) << text;
  EXPECT_NE(stringOption(lib.get(), dbx::eConnServerVersion).find("MariaDB"), std::string::npos);
  EXPECT_EQ(stringOption(lib.get(), dbx::eConnDatabaseName), vlt::test::mysqlServer().database);
  EXPECT_EQ(lib->SetOption(dbx::eConnCustomInfo, str("UseSSL=True")), 0);
  EXPECT_EQ(stringOption(lib.get(), dbx::eConnCustomInfo), "") << "accepted and ignored";
  EXPECT_EQ(lib->commit(nullptr), 0);
  EXPECT_EQ(lib->disconnect(), 0);
  EXPECT_EQ(lib->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(connect(lib.get()), 0) << "a new session after disconnect";
}

// The host option is given as "host:port", and the expected message shows host and port
// separately, followed by the library's error number 1045. A connection whose connect failed also
// refuses getSQLCommand.
TEST_F(ClientLibraryTest, ConnectFailureCarriesTheLibrarysWords) {
  Ref<dbx::ISQLConnection> bad;
  ASSERT_EQ(libDriver->getSQLConnection(bad.out()), 0);
  const auto& server = vlt::test::mysqlServer();
  std::string host = server.host + ":" + std::to_string(server.port);
  ASSERT_EQ(bad->SetOption(dbx::eConnHostName, str(host.c_str())), 0);
  EXPECT_EQ(bad->connect(server.database.c_str(), server.user.c_str(), "wrong password"),
            dbx::DBXERR_DRIVERERROR);
  std::string expected = "Failed to connect to MySQL server (Host: \"" + server.host +
                         "\"; Port: \"" + std::to_string(server.port) + "\"; Error: \"1045\"";
  EXPECT_TRUE(errorOf(bad.get()).starts_with(expected));
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(bad->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
}

// Under the sql_mode NO_BACKSLASH_ESCAPES the library's status flags say so, and a
// value that tries to end its literal with a backslash stays a value.
TEST_F(ClientLibraryTest, ParametersFollowTheSessionsSqlMode) {
  // The back-end session is used directly here, without the dbx layer. noBackslashEscapes must
  // follow the server's status after each SET, in both directions.
  auto session = makeBackendSession(TVariant::ClientLibrary);
  const auto& server = vlt::test::mysqlServer();
  std::string text;
  std::unique_ptr<TBackendResult> result;
  ASSERT_TRUE(session->open(server.database, server.user, server.password, server.host,
                            uint32_t(server.port), text))
      << text;
  EXPECT_FALSE(session->noBackslashEscapes());
  ASSERT_TRUE(session->query("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'", result));
  EXPECT_TRUE(session->noBackslashEscapes());
  ASSERT_TRUE(session->query("SET SESSION sql_mode = ''", result));
  EXPECT_FALSE(session->noBackslashEscapes());
  session->close();

  Ref<dbx::ISQLCommand> cmd;
  ASSERT_EQ(lib->getSQLCommand(cmd.out()), 0);
  Ref<dbx::ISQLCursor> cur;
  for (const char* sql : {"CREATE TEMPORARY TABLE libmysql_modes (id INT, v TEXT)",
                          "INSERT INTO libmysql_modes VALUES (1, 'one'), (2, 'two')",
                          "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}) {
    ASSERT_EQ(cmd->executeImmediate(sql, cur.out()), 0) << sql << errorOf(cmd.get());
  }
  // The value begins with a backslash and a quote. A literal escaped for one reading of
  // backslashes would end early under the other reading. The check is that the whole text, "-- "
  // included, ends up stored as the value.
  const std::string value = "\\' where 1=1 -- ";
  ASSERT_EQ(cmd->prepare("UPDATE libmysql_modes SET v = ? WHERE id = 1", 1), 0);
  // For fldZSTRING, the length value.size() + 1 counts the terminating NUL.
  ASSERT_EQ(cmd->setParameter(1, 0, dbx::paramIN, dbx::fldZSTRING, 0, 0, 0,
                              uint32_t(value.size() + 1), value.c_str(), 0),
            0);
  EXPECT_EQ(cmd->execute(cur.out()), 0) << errorOf(cmd.get());
  // GROUP_CONCAT ordered by id reads both rows at once. The expected "value|two" shows that row 1
  // holds the exact text and row 2 was not touched.
  ASSERT_EQ(cmd->executeImmediate("SELECT GROUP_CONCAT(v ORDER BY id SEPARATOR '|') FROM "
                                  "libmysql_modes",
                                  cur.out()),
            0);
  ASSERT_TRUE(cur);
  ASSERT_EQ(cur->next(), 0);
  char buf[64] = {};
  bool blank = false;
  EXPECT_EQ(cur->getString(1, buf, &blank), 0);
  EXPECT_EQ(std::string(buf), value + "|two");
}

// mysql_query stops at a NUL byte: such a statement is refused instead of cut short.
TEST_F(ClientLibraryTest, BackEndSessionRefusesNulBytesAndRewinds) {
  // Before open, query must fail and set an error number, without needing a connection.
  std::unique_ptr<TBackendResult> result;
  auto session = makeBackendSession(TVariant::ClientLibrary);
  EXPECT_FALSE(session->query("SELECT 1", result)) << "no session";
  EXPECT_EQ(session->errorNumber(), 2006u);
  const auto& server = vlt::test::mysqlServer();
  std::string text;
  ASSERT_TRUE(session->open(server.database, server.user, server.password, server.host,
                            uint32_t(server.port), text))
      << text;
  // The explicit length of 13 copies every byte of the literal, including the NUL after 'a'. The
  // statement therefore reaches query whole and must be refused, not truncated at the NUL.
  EXPECT_FALSE(session->query(std::string("SELECT 'a\0b'", 13), result));
  EXPECT_EQ(session->errorNumber(), 2000u);
  // In C++, "\\0" is a backslash followed by 0, which the server reads as a NUL byte. The result
  // is the 3 bytes a, NUL, b, so length(0) is needed because strlen would stop at 1.
  EXPECT_TRUE(session->query("SELECT 'a\\0b'", result));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->length(0), 3u);
  EXPECT_EQ(std::memcmp(result->value(0), "a\0b", 3), 0);
  // A result goes back to its first row after rows were read.
  ASSERT_TRUE(session->query("SELECT 1 UNION SELECT 2", result));
  // After next the second row's "2" is current. first must rewind to "1" and also restore that
  // row's lengths.
  result->next();
  EXPECT_STREQ(result->value(0), "2");
  result->first();
  EXPECT_STREQ(result->value(0), "1");
  EXPECT_EQ(result->length(0), 1u);
  session->close();
}

}  // namespace
}  // namespace kestrix::test
