// Runs another program as a timed child process: wall time from steady_clock around
// fork and wait, CPU time (user + system) of that child alone from wait4, so the
// benchmark's own work and the server's never count. Single-threaded use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "benchharness.h"

namespace vlt::bench {

// Receives the child's standard output piece by piece, as it arrives.
using OutputSink = std::function<void(const char* data, size_t size)>;

struct ChildRun {
  Sample sample;            // wall and child CPU, in milliseconds
  int exitCode = -1;        // -1 when the child did not exit normally (a signal, or no start)
  std::string errorOutput;  // its standard error, for messages
};

// Runs argv[0] (a path) with argv and this process's environment, `extraEnv`
// ("NAME=value" lines) taking precedence over it, standard input from /dev/null. False with `error`
// set when it cannot be started or exits with a status other than 0.
bool runChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              const OutputSink& sink, ChildRun& run, std::string& error);

}  // namespace vlt::bench
