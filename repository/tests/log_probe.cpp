// Connects to the workflow database named by VLT_PROBE_* and writes one system-log row,
// so that procs_db_test can check the command-line text of a program it started.
#include <cstdio>
#include <cstdlib>

#include "dm.h"
#include "procs.h"

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

int main() {
  vlt::Tdm dm;
  const vlt::Status status =
      vlt::openConnection(dm.VLT, {"MySQL", env("VLT_PROBE_HOST"), env("VLT_PROBE_DATABASE"),
                                   env("VLT_PROBE_USER"), env("VLT_PROBE_PASSWORD")});
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  vlt::systemLog(dm, "probe");
  return 0;
}
