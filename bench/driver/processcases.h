// The whole-process half of the driver benchmark: `kxsql --fetch-only` (direct and
// client-library variant) against vlt_bench_cfetch (Connector/C), each started as a
// child and timed from outside: wall time, and the child's CPU time from wait4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "benchharness.h"

namespace vlt::bench {

struct ProcessSettings {
  std::string binDir;  // where kxsql and vlt_bench_cfetch are
  uint64_t rows = 0;   // the mixed table's row count
  int repeat = 0;
};

// Runs the cases --only selects (proc-select1, proc-rows, proc-rows-z), adds their lines
// to `rows` and their spreads to `spreads`; returns the number of failed cases (a child
// that failed, or two programs that read different data in the check run).
int runProcessCases(const ServerSettings& server, const Options& options,
                    const ProcessSettings& settings, std::vector<Comparison>& rows,
                    std::vector<std::string>& spreads);

}  // namespace vlt::bench
