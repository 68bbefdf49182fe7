// The agent's error log: syslog(3) under one ident at priority error, the event ID kept
// in the message text, and a copy on standard error when the caller asks for it (when
// that is a terminal, or when no syslog daemon listens). Control
// characters in a message (line breaks from a server's reply or a mail) are written as
// blanks, so one report is always one log line. One object per program; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vlt::platform {

class EventLog {
 public:
  // Opens syslog under `ident` (kept by the object; syslog holds the pointer).
  // `toStderr` adds the terminal copy; pass stderrIsTerminal() for the usual rule.
  EventLog(std::string ident, bool toStderr);
  virtual ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Writes "message [event N]" at LOG_ERR. Never fails. (Virtual so that tests can
  // read what a program reports.)
  virtual void error(std::string_view message, int eventId);

  // The line as it is written: control characters as blanks, then " [event N]".
  static std::string format(std::string_view message, int eventId);

 private:
  std::string ident_;
  bool toStderr_;
};

bool stderrIsTerminal();

// Whether a syslog daemon takes messages at `socketPath` (a datagram socket that
// accepts a connection). Without one, syslog(3) drops every report silently.
bool syslogListening(const char* socketPath = "/dev/log");

}  // namespace vlt::platform
