#include "signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vlt::platform {
namespace {

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
  return set;
}

}  // namespace

SignalWatch::SignalWatch() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

SignalWatch::~SignalWatch() {
  if (fd_ >= 0) close(fd_);
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

ServiceSignal SignalWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) return ServiceSignal::None;
  pollfd p{fd_, POLLIN, 0};
  const long long ms = timeout ? std::max<long long>(0, timeout->count()) : -1;
  // poll takes an int; a longer wait simply comes back early and the caller waits again.
  const int rc = poll(&p, 1, ms > 86400000 ? 86400000 : static_cast<int>(ms));
  if (rc <= 0) return ServiceSignal::None;
  signalfd_siginfo info{};
  if (read(fd_, &info, sizeof info) != sizeof info) return ServiceSignal::None;
  switch (info.ssi_signo) {
    case SIGTERM:
    case SIGINT:
      return ServiceSignal::Stop;
    case SIGUSR1:
      return ServiceSignal::Pause;
    case SIGUSR2:
      return ServiceSignal::Continue;
    default:
      return ServiceSignal::None;
  }
}

void notifyServiceManager(std::string_view state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || *path == '\0') return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path || (path[0] != '/' && path[0] != '@')) return;
  std::memcpy(addr.sun_path, path, len);
  if (path[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  (void)sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
  close(fd);
}

}  // namespace vlt::platform
