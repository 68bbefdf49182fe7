// The client across a restart of the real private MariaDB between two statements: the
// dropped session is found without a round trip and re-opened, except inside a
// transaction. The server is restarted in place (same command line, same port), so
// this test runs alone (RUN_SERIAL): every other session of the server ends with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testenv.h"
#include "uMysqlClient.h"

extern char** environ;

namespace kestrix::dm {
namespace {

const vlt::test::MysqlServer& server() { return vlt::test::mysqlServer(); }

void configure(TMysqlClient& c) {
  c.setHost(server().host);
  c.setPort(static_cast<uint32_t>(server().port));
  c.setUser(server().user);
  c.setPassword(server().password);
  c.setDatabase(server().database);
  c.setConnectTimeout(10);
}

bool serverAnswers() {
  TMysqlClient c;
  configure(c);
  return c.Connect();
}

// Stops the server and starts it again with its own command line; false (with the
// reason) when that could not be done.
bool restartServer(std::string& why) {
  const std::string socket = server().socket;
  if (socket.empty()) return why = "the server's socket is not known", false;
  const auto pidFile = std::filesystem::path(socket).parent_path() / "mysqld.pid";
  pid_t pid = 0;
  if (!(std::ifstream(pidFile) >> pid) || pid <= 0)
    return why = "no pid in " + pidFile.string(), false;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  if (args.empty()) return why = "cannot read the server's command line", false;
  if (kill(pid, SIGTERM) != 0) return why = "cannot stop the server", false;
  for (int i = 0; i < 600 && kill(pid, 0) == 0; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // a server this test started before
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t started = 0;
  const int rc = posix_spawnp(&started, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return why = "cannot start the server again", false;
  for (int i = 0; i < 600; ++i) {
    if (serverAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return why = "the server did not come back", false;
}

TEST(DmRestart, ARestartBetweenTwoStatements) {
  if (!server().available()) GTEST_SKIP() << "private MariaDB not running (tools/servers.sh up)";
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    TMysqlClient client;
    configure(client);
    std::unique_ptr<TMysqlResult> r;
    ASSERT_TRUE(client.Connect()) << client.errorMessage();
    if (inTransaction) {
      ASSERT_TRUE(client.Query("BEGIN", r));
    }
    std::string why;
    ASSERT_TRUE(restartServer(why)) << why;
    const bool ok = client.Query("SELECT 42", r);
    if (inTransaction) {
      EXPECT_FALSE(ok) << "a transaction must not vanish silently";
      EXPECT_NE(client.errorNumber(), 0u);
      ASSERT_TRUE(client.Query("SELECT 44", r)) << client.errorMessage();
    } else {
      ASSERT_TRUE(ok) << client.errorNumber() << " " << client.errorMessage();
      ASSERT_TRUE(r && r->value(0));
      EXPECT_STREQ(r->value(0), "42");
    }
  }
}

}  // namespace
}  // namespace kestrix::dm
