// The vltagent program as a service manager runs it: its switches, registration with the
// pid-file manager, stop by SIGTERM in the middle of a tick, and repeated ticks. A build
// of the program with a shortened minute (testclock_main.cpp) keeps the waits short;
// the tests wait for what they expect to happen, never for a time.
#include "program.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "agent_fixture.h"
#include "agentprogram.h"
#include "process.h"
#include "repotestdb.h"
#include "servicecontrol.h"

namespace vlt::agent::test {
namespace {

class Program : public AgentTest {
 protected:
  // A test that fails half-way must not leave an agent running.
  void TearDown() override {
    for (pid_t pid : launched_) {
      if (kill(pid, SIGTERM) == 0) waitpid(pid, nullptr, 0);
    }
    if (control_) (void)control_->uninstall(wf_);
    AgentTest::TearDown();
  }
  // Starts the test build of the agent on the profile without waiting.
  pid_t launch(const std::string& firstTickMs, const std::string& minuteMs) {
    setenv("VLT_AGENT_TEST_FIRST_TICK_MS", firstTickMs.c_str(), 1);
    setenv("VLT_AGENT_TEST_MINUTE_MS", minuteMs.c_str(), 1);
    const platform::Spawned s = platform::spawnProgram({agentTestProgram(), wf_});
    EXPECT_GT(s.pid, 0) << s.error;
    launched_.push_back(s.pid);
    return s.pid;
  }
  int finish(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    launched_.erase(std::remove(launched_.begin(), launched_.end(), pid), launched_.end());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  void until(const std::string& query, const std::string& value) {
    while (one(query) != value) usleep(20000);
  }

  std::vector<pid_t> launched_;
  std::unique_ptr<platform::ServiceControl> control_;
};

TEST_F(Program, HelpAndBadCommandLines) {
  const auto help = vlt::test::runProgram({agentTestProgram(), "--help"}, "", {}, scratch_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--install [--silent] PROFILE"), std::string::npos);
  const auto bad = vlt::test::runProgram({agentTestProgram(), "--bogus"}, "", {}, scratch_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown switch --bogus"), std::string::npos);
  // No start parameter, or a profile that cannot connect: the start fails.
  EXPECT_EQ(vlt::test::runProgram({agentTestProgram()}, "", {}, scratch_).status, 1);
  EXPECT_EQ(vlt::test::runProgram({agentTestProgram(), "no_such_profile"}, "", {}, scratch_).status,
            1);
}

// Installed by its own switch and run by the pid-file manager for real.
TEST_F(Program, InstalledAndControlledThroughThePidFileManager) {
  const std::string services = scratch_ + "/services";
  const std::vector<std::string> env = {"VLT_SERVICE_DIR=" + services};
  const auto installed =
      vlt::test::runProgram({agentTestProgram(), "/INSTALL", wf_}, "", env, scratch_);
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.out, "Service installed successfully\n");
  EXPECT_EQ(
      vlt::test::runProgram({agentTestProgram(), "-install", "-Silent", wf_}, "", env, scratch_)
          .out,
      "");
  control_ = platform::makePidFileServiceControl(services);
  auto& control = control_;
  quickProcess("P");
  corpSql("insert into REQ values ('P','0','')");
  setenv("VLT_AGENT_TEST_FIRST_TICK_MS", "1", 1);
  ASSERT_TRUE(control->start(wf_).ok());
  until("select STATUS from WF_INSTANCE where PROCESS = 'P'", "CMP");
  platform::ServiceState state{};
  ASSERT_TRUE(control->query(wf_, &state).ok());
  EXPECT_EQ(state, platform::ServiceState::Running);
  ASSERT_TRUE(control->stop(wf_).ok());
  do {
    usleep(20000);
    ASSERT_TRUE(control->query(wf_, &state).ok());
  } while (state != platform::ServiceState::Stopped);
  const auto removed =
      vlt::test::runProgram({agentTestProgram(), "--uninstall", wf_}, "", env, scratch_);
  EXPECT_EQ(removed.out, "Service uninstalled successfully\n");
  EXPECT_FALSE(control->query(wf_, &state).ok());
}

// SIGTERM in the middle of a tick: the tick finishes (its engine start and the delete
// included), then the agent ends with status 0.
TEST_F(Program, SigtermEndsTheLoopAfterTheCurrentTick) {
  quickProcess("P");
  corpSql("insert into REQ values ('P','0','')");
  vlt::test::RootSession locker(corp_);
  ASSERT_EQ(locker.exec("lock tables REQ write"), "");
  const pid_t agent = launch("1", "60000");
  // The interface scan now waits for the lock.
  until(
      "select count(*) from information_schema.PROCESSLIST where INFO like 'select distinct PROC%'",
      "1");
  kill(agent, SIGTERM);
  ASSERT_EQ(locker.exec("unlock tables"), "");
  EXPECT_EQ(finish(agent), 0);
  EXPECT_EQ(status("P", 1), "CMP") << "the engine it started has ended before the agent";
  EXPECT_EQ(count("select count(*) from `" + corp_ + "`.REQ"), 0);
}

// With a minute of 50 ms and DBPOLEMINS 1, ticks keep coming: each new request is taken.
TEST_F(Program, TicksFollowTheInterval) {
  quickProcess("P");
  const pid_t agent = launch("1", "50");
  for (int i = 1; i <= 3; ++i) {
    corpSql("insert into REQ values ('P','0','')");
    until("select count(*) from WF_INSTANCE where STATUS = 'CMP'", std::to_string(i));
  }
  kill(agent, SIGTERM);
  EXPECT_EQ(finish(agent), 0);
}

// What a service manager hears from the agent: ready once started, its pause and
// continue, and the stop (systemd's notify protocol on a socket of the test's own).
TEST_F(Program, TheServiceManagerHearsStartPauseContinueAndStop) {
  const std::string path = scratch_ + "/notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const auto heard = [&] {
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  const pid_t agent = launch("60000", "60000");
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(heard(), "READY=1\nSTATUS=Running");
  kill(agent, SIGUSR1);
  EXPECT_EQ(heard(), "STATUS=Paused");
  kill(agent, SIGUSR2);
  EXPECT_EQ(heard(), "STATUS=Running");
  kill(agent, SIGTERM);
  EXPECT_EQ(heard(), "STOPPING=1");
  EXPECT_EQ(finish(agent), 0);
  close(fd);
}

}  // namespace
}  // namespace vlt::agent::test
