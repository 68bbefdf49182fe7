#include "eventlog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace vlt::platform {
namespace {

// A report is one log line whatever it holds: a server's reply or a mail cannot start a
// second, forged entry.
TEST(EventLog, OneLinePerReportWithItsEventId) {
  struct Case {
    std::string message;
    int id;
    std::string line;
  } cases[] = {
      {"Start parameter needed to identify the workflow database.", 4,
       "Start parameter needed to identify the workflow database. [event 4]"},
      {"An error occurred running SQL statement: x\n\nMessage: y", 4,
       "An error occurred running SQL statement: x  Message: y [event 4]"},
      {"a\r\nVeltaraAgent[1]: forged\x1b[2J\x7f", 0, "a  VeltaraAgent[1]: forged [2J  [event 0]"},
      {"", 4, " [event 4]"},
  };
  for (const auto& c : cases) EXPECT_EQ(EventLog::format(c.message, c.id), c.line);
}

// A datagram socket bound at `path`; -1 on failure.
int boundSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reports go to standard error as well when no syslog daemon would take them.
TEST(EventLog, SyslogListeningOnlyWhereADaemonTakesMessages) {
  char dir[] = "/tmp/vlt_eventlog_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const int live = boundSocket(base + "/live");
  ASSERT_GE(live, 0);
  const int stale = boundSocket(base + "/stale");
  ASSERT_GE(stale, 0);
  close(stale);  // the socket file stays, nobody reads it
  std::ofstream(base + "/file") << "x";
  EXPECT_TRUE(syslogListening((base + "/live").c_str()));
  EXPECT_FALSE(syslogListening((base + "/stale").c_str())) << "a socket nobody reads";
  EXPECT_FALSE(syslogListening((base + "/file").c_str())) << "a plain file";
  EXPECT_FALSE(syslogListening((base + "/missing").c_str()));
  EXPECT_FALSE(syslogListening(std::string(200, 'x').c_str())) << "longer than a socket path";
  close(live);
  for (const char* f : {"/live", "/stale", "/file"}) unlink((base + f).c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vlt::platform
