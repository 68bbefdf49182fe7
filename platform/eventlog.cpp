/*
 * Writes the agent's error reports to syslog and, when asked, to standard error, and probes
 * whether a syslog daemon is listening. The constructor opens the log for the object's whole life
 * and the destructor closes it. error passes each message through format, so the syslog line and
 * the terminal copy are the same single line.
 */
#include "eventlog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vlt::platform {

EventLog::EventLog(std::string ident, bool toStderr)
    : ident_(std::move(ident)), toStderr_(toStderr) {
  // openlog keeps only the pointer, so ident_ must outlive the open log; LOG_PID adds the process
  // ID to every line.
  openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
}

EventLog::~EventLog() { closelog(); }

std::string EventLog::format(std::string_view message, int eventId) {
  std::string line;
  line.reserve(message.size() + 16);
  for (char c : message) {
    const auto u = static_cast<unsigned char>(c);
    // Every control byte, DEL included, becomes a blank: "a\nb" with event 7 gives "a b [event
    // 7]".
    line += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return line + " [event " + std::to_string(eventId) + "]";
}

void EventLog::error(std::string_view message, int eventId) {
  const std::string line = format(message, eventId);
  syslog(LOG_ERR, "%s", line.c_str());
  if (toStderr_) std::fprintf(stderr, "%s: %s\n", ident_.c_str(), line.c_str());
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool syslogListening(const char* socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that leaves no room for the terminating NUL in sun_path counts as no daemon.
  if (std::strlen(socketPath) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, socketPath);
  // syslog(3) itself tries a datagram socket first, then a stream socket.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (ok) return true;
  }
  return false;
}

}  // namespace vlt::platform
