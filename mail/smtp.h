// Sending a built message over SMTP through libcurl. One call per message; any thread
// (each call has its own connection).
#pragma once
#include <string>
#include <vector>

#include "tls.h"

namespace vlt::mail {

struct SmtpSettings {
  std::string host;      // EMAILSERVER: a host name or an IP address
  std::string port;      // EMAILPORT as stored: decimal digits, 1 to 65535
  std::string user;      // EMAILUSERID; empty: no log-in
  std::string password;  // EMAILPASSWORD, plain
  TlsMode tls = TlsMode::Off;
  std::string caFile;  // EMAILCAFILE; empty: the system's certificate store
  long connectTimeoutSeconds = 30;
  // A server that sends nothing for this long while a command waits fails the send.
  long stallTimeoutSeconds = 60;
};

// Connects, logs in when a user is set, sends `message` from `envelopeFrom` to every
// address of `recipients`, and disconnects. Returns the empty text on success, else one
// error text (never holding the password). Nothing is sent when the port is not a
// number, the host is not a host name, or any recipient is refused.
std::string sendMessage(const SmtpSettings& settings, const std::string& envelopeFrom,
                        const std::vector<std::string>& recipients, const std::string& message);

}  // namespace vlt::mail
