#include "process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vlt::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> argsWritten(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vlt_platform_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Whatever a value holds, it reaches the program as the one argument it was.
TEST_F(Process, ArgumentsArriveAsData) {
  const std::string out = (dir_ / "args").string();
  const std::vector<std::string> values = {"two words",
                                           "\"quoted\"",
                                           "it's",
                                           "a;b",
                                           "$(touch " + (dir_ / "pwned").string() + ")",
                                           "`id`",
                                           "*",
                                           "",
                                           "\xff\x01 bytes",
                                           "--install",
                                           "x > y"};
  std::vector<std::string> argv = {VLT_ARGV_PROBE, out};
  argv.insert(argv.end(), values.begin(), values.end());
  const Spawned s = spawnProgram(argv);
  ASSERT_GT(s.pid, 0) << s.error;
  int status = 0;
  ASSERT_EQ(waitpid(s.pid, &status, 0), s.pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(argsWritten(out), values);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(Process, FailuresAreReportedNotRaised) {
  const Spawned s = spawnProgram({(dir_ / "missing").string()});
  EXPECT_EQ(s.pid, -1);
  EXPECT_NE(s.error.find("missing"), std::string::npos);
  const Captured c = runCaptured({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(c.status, 3);
  EXPECT_EQ(c.output, "out\nerr\n");
  EXPECT_EQ(runCaptured({(dir_ / "missing").string()}).status, -1);
}

TEST_F(Process, ProgramsAreFoundInTheFirstDirectoryThenOnPath) {
  const fs::path own = dir_ / "own", onPath = dir_ / "path";
  fs::create_directories(own);
  fs::create_directories(onPath);
  for (const auto& d : {own, onPath}) {
    std::ofstream(d / "tool") << "#!/bin/sh\n";
    fs::permissions(d / "tool", fs::perms(0755));
  }
  std::ofstream(own / "notexec") << "x";
  const std::string oldPath = getenv("PATH");
  setenv("PATH", ("/nonexistent:" + onPath.string()).c_str(), 1);
  EXPECT_EQ(findProgram("tool", own.string()), (own / "tool").string());
  EXPECT_EQ(findProgram("tool", (dir_ / "none").string()), (onPath / "tool").string());
  EXPECT_EQ(findProgram("notexec", own.string()), "");
  EXPECT_EQ(findProgram("nothing", own.string()), "");
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(Process, DetachedProgramsAreNotOurChildren) {
  const std::string out = (dir_ / "args").string();
  const Spawned s = spawnDetached({VLT_ARGV_PROBE, out, "one"});
  ASSERT_GT(s.pid, 0) << s.error;
  EXPECT_EQ(waitpid(s.pid, nullptr, WNOHANG), -1);  // ECHILD: init reaps it
  while (argsWritten(out).empty()) usleep(10000);
  EXPECT_EQ(argsWritten(out), std::vector<std::string>{"one"});
}

}  // namespace
}  // namespace vlt::platform
