#include "eventlog.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vlt::platform
