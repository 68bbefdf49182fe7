// The service's control requests as signals: SIGTERM and SIGINT ask it to stop, SIGUSR1
// to pause and SIGUSR2 to continue. A SignalWatch blocks them in the thread that makes
// it (make it before any other thread) and hands them out one at a time, so a request
// that arrives during a tick waits until the loop asks for it.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace vlt::platform {

enum class ServiceSignal { None, Stop, Pause, Continue };

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();  // closes the descriptor and restores the old mask
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The next request, waiting at most `timeout` (nullopt: as long as it takes); None
  // when the time ran out first.
  ServiceSignal wait(std::optional<std::chrono::milliseconds> timeout);

 private:
  int fd_ = -1;
  sigset_t oldMask_;
};

// Tells the service manager about the service when one asked for it ($NOTIFY_SOCKET, as
// systemd sets it): "READY=1", "STOPPING=1", "STATUS=...". Does nothing otherwise and
// never fails.
void notifyServiceManager(std::string_view state);

}  // namespace vlt::platform
