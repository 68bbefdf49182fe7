// Stand-in service for the pid-file manager's tests: "test_service PROFILE" appends
// "start PROFILE", then "pause", "continue" and "stop" as the signals arrive, to the
// file named by $VLT_TEST_SERVICE_LOG, and ends at the stop.
#include <cstdlib>
#include <fstream>

#include "signals.h"

int main(int argc, char** argv) {
  vlt::platform::SignalWatch signals;
  const char* path = std::getenv("VLT_TEST_SERVICE_LOG");
  if (path == nullptr) return 2;
  auto note = [&](const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; };
  note(std::string("start ") + (argc > 1 ? argv[1] : ""));
  for (;;) {
    switch (signals.wait(std::nullopt)) {
      case vlt::platform::ServiceSignal::Stop:
        note("stop");
        return 0;
      case vlt::platform::ServiceSignal::Pause:
        note("pause");
        break;
      case vlt::platform::ServiceSignal::Continue:
        note("continue");
        break;
      case vlt::platform::ServiceSignal::None:
        break;
    }
  }
}
