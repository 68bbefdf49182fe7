// Where the SQL runner's reports go: the system log in the engine and the agent, a
// message box in the administrator. Chosen at start-up by the program that builds the
// shared data module; this library knows no window system.
#pragma once

#include <string>

namespace vlt {

class SqlReportSink {
 public:
  virtual ~SqlReportSink() = default;
  // Shows or records one report. Called on the data module's thread; must not throw.
  // A message-box sink returns when the user has closed the box.
  virtual void report(const std::string& text) = 0;
};

}  // namespace vlt
