// Prints the system log's command-line text of its own process, for procs_test.
#include <cstdio>

#include "procs.h"

int main() {
  std::fputs(vlt::commandLineText(vlt::currentCommandLine()).c_str(), stdout);
  return 0;
}
