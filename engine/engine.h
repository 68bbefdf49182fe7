// One engine run from its command line to its end: banner, usage, both connections,
// instance start and the walk. The host supplies the connections; used by main() and
// by tests. Single-threaded.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "enginedb.h"

namespace vlt::engine {

// The connections of one run, as the shared data module provides them.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Opens the workflow connection from the named profile; the driver's message on failure.
  virtual std::optional<std::string> connectWorkflow(const std::string& profile) = 0;
  // Opens the corporate connection from the CONNECTIONS settings; the message on failure.
  virtual std::optional<std::string> connectCorporate() = 0;
  // The statements and system log over both connections; valid after connectWorkflow.
  virtual EngineDb& db() = 0;
};

// Runs the engine for `args` (args[0] is the program's path). Console output goes to
// `console` and is limited to the banner, the usage text and a failed workflow
// connection. Returns the exit status, 0 on every orderly path.
int runEngine(const std::vector<std::string>& args, EngineHost& host, std::ostream& console);

}  // namespace vlt::engine
