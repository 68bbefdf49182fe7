// The embedded variant with the real embedded server. The server starts once per
// process, so ctest runs each test in a process of its own; a second test in the same
// process is skipped. Each test makes its own data directory under the build tree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kxtest.h"
#include "libmysql_describe.h"
#include "uLibMysql.h"

extern char** environ;

namespace kestrix::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInitFailed =
    "Failed to initalize the server. Please make sure at least the basedir is properly set.";

// Runs program with args (no shell), output into log; its exit status.
int run(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EmbeddedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool serverUsed = false;
    if (serverUsed) GTEST_SKIP() << "the embedded server starts once per process";
    serverUsed = true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dataDir = fs::path(KESTRIX_SCRATCH) /
              (std::string("embedded-") + info->name() + "-" + std::to_string(getpid()));
    tmpDir = dataDir.string() + ".tmp";
    fs::remove_all(dataDir);
    fs::remove_all(tmpDir);
    fs::create_directories(tmpDir);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(UnloadMysqlLibrary(), -1);
    std::error_code ignored;
    fs::remove_all(dataDir, ignored);
    fs::remove_all(tmpDir, ignored);
    fs::remove(dataDir.string() + ".log", ignored);
  }
  // A fresh data directory with the system tables. A failure shows the tool's own
  // output, since the log is removed with the data directory. Every server here gets
  // its own tmpdir: a starting MariaDB deletes all "#sql*" files in its tmpdir, so
  // servers sharing /tmp would delete each other's temporary tables.
  void makeDataDir() {
    const std::string log = dataDir.string() + ".log";
    const int rc =
        run({KESTRIX_INSTALL_DB, "--no-defaults", "--datadir=" + dataDir.string(),
             "--tmpdir=" + tmpDir.string(), "--skip-test-db", "--innodb-log-file-size=4M"},
            log);
    if (rc != 0) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      FAIL() << KESTRIX_INSTALL_DB << " exited with " << rc << ":\n" << text.str();
    }
  }
  // A new embedded-variant connection with the given custom info, not connected.
  Ref<dbx::ISQLConnection> connection(const std::string& customInfo) {
    Ref<dbx::ISQLConnection> c;
    EXPECT_EQ(driver->getSQLConnection(c.out()), 0);
    EXPECT_EQ(c->SetOption(dbx::eConnCustomInfo, str(customInfo.c_str())), 0);
    return c;
  }
  // The embedded server's options: its data directory and its own tmpdir.
  std::string serverOptions() const {
    return "--datadir=" + dataDir.string() + "\n--tmpdir=" + tmpDir.string();
  }
  // Column 1 of the first row of sql on c.
  std::string scalar(dbx::ISQLConnection* c, const std::string& sql) {
    Ref<dbx::ISQLCommand> cmd;
    EXPECT_EQ(c->getSQLCommand(cmd.out()), 0);
    Ref<dbx::ISQLCursor> cur;
    EXPECT_EQ(cmd->executeImmediate(sql.c_str(), cur.out()), 0) << sql << errorOf(cmd.get());
    if (!cur) return "<no cursor>";
    char buf[256] = {};
    bool blank = false;
    EXPECT_EQ(cur->next(), 0);
    EXPECT_EQ(cur->getString(1, buf, &blank), 0);
    return blank ? "<NULL>" : buf;
  }
  void exec(dbx::ISQLConnection* c, const std::string& sql) {
    Ref<dbx::ISQLCommand> cmd;
    ASSERT_EQ(c->getSQLCommand(cmd.out()), 0);
    Ref<dbx::ISQLCursor> cur;
    ASSERT_EQ(cmd->executeImmediate(sql.c_str(), cur.out()), 0) << sql << errorOf(cmd.get());
  }

  fs::path dataDir;
  fs::path tmpDir;
  Ref<dbx::ISQLDriver> driver = [] {
    Ref<dbx::ISQLDriver> d;
    EXPECT_EQ(getSQLDriverKestrixE("", "", d.out()), 0);
    return d;
  }();
};

TEST_F(EmbeddedTest, TwoSessionsKeepTheServerUntilBothAreClosed) {
  makeDataDir();
  auto a = connection("--no-defaults\r\n" + serverOptions());
  ASSERT_EQ(a->connect("mysql", "", ""), 0) << errorOf(a.get());
  EXPECT_EQ(lib::embeddedSessionCount(), 1);
  auto b = connection(serverOptions());  // the server runs already: not started again
  ASSERT_EQ(b->connect("mysql", "", ""), 0) << errorOf(b.get());
  EXPECT_EQ(lib::embeddedSessionCount(), 2);
  EXPECT_NE(stringOption(a.get(), dbx::eConnServerVersion).find("embedded"), std::string::npos);

  exec(a.get(), "CREATE DATABASE libmysql_e");
  exec(a.get(), "CREATE TABLE libmysql_e.t (id INT PRIMARY KEY, name VARCHAR(40))");
  exec(a.get(), "INSERT INTO libmysql_e.t VALUES (1, 'one'), (2, NULL)");
  EXPECT_EQ(scalar(b.get(), "SELECT COUNT(*) FROM libmysql_e.t"), "2") << "one server";
  EXPECT_EQ(scalar(b.get(), "SELECT name FROM libmysql_e.t WHERE id = 2"), "<NULL>");

  // Under the sql_mode NO_BACKSLASH_ESCAPES a value that tries to end its literal with a
  // backslash stays a value.
  exec(a.get(), "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  const std::string value = "\\' where 1=1 -- ";
  Ref<dbx::ISQLCommand> update;
  ASSERT_EQ(a->getSQLCommand(update.out()), 0);
  ASSERT_EQ(update->prepare("UPDATE libmysql_e.t SET name = ? WHERE id = 1", 1), 0);
  ASSERT_EQ(update->setParameter(1, 0, dbx::paramIN, dbx::fldZSTRING, 0, 0, 0,
                                 uint32_t(value.size() + 1), value.c_str(), 0),
            0);
  Ref<dbx::ISQLCursor> none;
  EXPECT_EQ(update->execute(none.out()), 0) << errorOf(update.get());
  EXPECT_EQ(scalar(b.get(), "SELECT name FROM libmysql_e.t WHERE id = 1"), value);
  EXPECT_EQ(scalar(b.get(), "SELECT name FROM libmysql_e.t WHERE id = 2"), "<NULL>");
  update.reset();

  EXPECT_EQ(UnloadMysqlLibrary(), 0);
  EXPECT_EQ(a->disconnect(), 0);
  EXPECT_EQ(UnloadMysqlLibrary(), 0) << "b is still open";
  EXPECT_EQ(lib::embeddedSessionCount(), 1);
  EXPECT_EQ(b->disconnect(), 0);
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
  EXPECT_EQ(UnloadMysqlLibrary(), -1);
  EXPECT_FALSE(lib::embeddedLibraryLoaded());
  EXPECT_EQ(UnloadMysqlLibrary(), -1) << "nothing left to do";

  // The library cannot start its server a second time in one process: refused, not tried.
  auto c = connection(serverOptions());
  EXPECT_EQ(c->connect("mysql", "", ""), dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(c.get());
  EXPECT_TRUE(text.starts_with("Failed to initalize the server.")) << text;
  EXPECT_NE(text.find("cannot be started again"), std::string::npos) << text;
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
}

TEST_F(EmbeddedTest, ServerRejectingItsArgumentsLeavesNoSession) {
  auto c = connection(serverOptions() + "\n--kestrix-no-such-option");
  EXPECT_EQ(c->connect("mysql", "", ""), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(c.get()), kInitFailed);
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(c->getSQLCommand(cmd.out()), dbx::DBXERR_DRIVERERROR);
}

TEST_F(EmbeddedTest, FailedSessionsAndLiveCursorsKeepTheServer) {
  makeDataDir();
  {
    auto c = connection(serverOptions());
    EXPECT_EQ(c->connect("libmysql_absent", "", ""), dbx::DBXERR_DRIVERERROR);
    // This library reports an unknown database on standard error and leaves number and
    // message of the session empty; the text keeps whatever the library says.
    std::string text = errorOf(c.get());
    EXPECT_TRUE(text.starts_with("Failed to connect to MySQL database (Error: \"")) << text;
    EXPECT_EQ(lib::embeddedSessionCount(), 1);
    EXPECT_EQ(UnloadMysqlLibrary(), 0);
    ASSERT_EQ(c->connect("mysql", "", ""), 0) << "a retry replaces the failed session";
    EXPECT_EQ(lib::embeddedSessionCount(), 1);
    EXPECT_EQ(scalar(c.get(), "SELECT DATABASE()"), "mysql");

    // A cursor that outlives its session keeps the server until it is released.
    Ref<dbx::ISQLCommand> cmd;
    ASSERT_EQ(c->getSQLCommand(cmd.out()), 0);
    Ref<dbx::ISQLCursor> cursor;
    ASSERT_EQ(cmd->executeImmediate("SELECT 'kept'", cursor.out()), 0);
    cmd.reset();
    EXPECT_EQ(c->disconnect(), 0);
    EXPECT_EQ(UnloadMysqlLibrary(), 0) << "the cursor still holds a result of the server";
    char value[16] = {};
    bool blank = true;
    EXPECT_EQ(cursor->next(), 0);
    EXPECT_EQ(cursor->getString(1, value, &blank), 0);
    EXPECT_STREQ(value, "kept");
    cursor.reset();
  }
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
}

// The first connects of several threads at once start one server; every session counts.
// A connection opened in one thread may then serve another (one thread at a time).
TEST_F(EmbeddedTest, ConnectionsOfSeveralThreads) {
  makeDataDir();
  constexpr int kThreads = 4;
  std::vector<Ref<dbx::ISQLConnection>> connections;
  for (int i = 0; i < kThreads; ++i) connections.push_back(connection(serverOptions()));
  std::vector<std::string> users(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (connections[i]->connect("mysql", "", "") != 0) return;
      users[i] = scalar(connections[i].get(), "SELECT COUNT(*) FROM mysql.user");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(lib::embeddedSessionCount(), kThreads);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(users[i], "") << errorOf(connections[i].get());
    EXPECT_EQ(scalar(connections[i].get(), "SELECT COUNT(*) FROM mysql.user"), users[i]);
    EXPECT_EQ(connections[i]->disconnect(), 0);
  }
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
}

// The embedded library's column descriptors (read through the installed mysql.h) agree
// with the direct variant's for the same table on the private MariaDB, in values too.
TEST_F(EmbeddedTest, DescriptorsAgreeWithTheDirectVariant) {
  const auto& server = vlt::test::mysqlServer();
  if (!server.available()) GTEST_SKIP() << "private MariaDB not running";
  makeDataDir();
  Ref<dbx::ISQLDriver> directDriver;
  Ref<dbx::ISQLConnection> direct;
  ASSERT_EQ(getSQLDriverKestrix("", "", directDriver.out()), 0);
  ASSERT_EQ(directDriver->getSQLConnection(direct.out()), 0);
  const std::string host = server.host + ":" + std::to_string(server.port);
  ASSERT_EQ(direct->SetOption(dbx::eConnHostName, str(host.c_str())), 0);
  ASSERT_EQ(direct->connect(server.database.c_str(), server.user.c_str(), server.password.c_str()),
            0)
      << errorOf(direct.get());
  auto setup = connection(serverOptions());
  ASSERT_EQ(setup->connect("mysql", "", ""), 0) << errorOf(setup.get());
  exec(setup.get(), "CREATE DATABASE " + server.database);
  auto embedded = connection(serverOptions());
  ASSERT_EQ(embedded->connect(server.database.c_str(), "", ""), 0) << errorOf(embedded.get());

  for (dbx::ISQLConnection* c : {direct.get(), embedded.get()}) {
    exec(c, "SET NAMES utf8mb4");
    exec(c, "DROP TABLE IF EXISTS libmysql_same");
    exec(c,
         "CREATE TABLE libmysql_same (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
         "code CHAR(5), price DECIMAL(10,3), made DATETIME, day DATE, at TIME, note TEXT, "
         "data BLOB, big BIGINT UNSIGNED, ratio DOUBLE, f FLOAT, t TINYINT, "
         "e ENUM('a','b'), UNIQUE KEY libmysql_u (name)) DEFAULT CHARSET=utf8mb4");
    exec(c,
         "INSERT INTO libmysql_same (name, code, price, made, day, at, note, data, big, ratio, f, "
         "t, e) VALUES ('twelve chars', 'ab', 12.5, '2024-02-29 13:14:15', '2024-02-29', "
         "'13:14:15', 'tab\there', 'bytes', 18446744073709551615, 0.25, 1.5, -7, 'b'), "
         "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  }
  for (const char* sql : {"SELECT * FROM libmysql_same ORDER BY id",
                          "SELECT COUNT(*), MAX(price), MIN(made) FROM libmysql_same",
                          "SHOW INDEX FROM libmysql_same"}) {
    Described expected = describe(direct.get(), sql), seen = describe(embedded.get(), sql);
    EXPECT_EQ(seen.columns, expected.columns) << sql;
    EXPECT_EQ(seen.rows, expected.rows) << sql;
  }
  exec(direct.get(), "DROP TABLE libmysql_same");
}

}  // namespace
}  // namespace kestrix::test
