// Where the tests find the private servers that tools/servers.sh started.
// Values come from the environment (VLT_MYSQL_*), else from build/servers/env.sh,
// so that a bare `ctest` works while the servers are up. Call from any thread.
#pragma once
#include <string>

namespace vlt::test {

struct MysqlServer {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;  // root may log in through this socket without a password
  std::string tlsDir;  // ca-cert.pem, server-cert.pem, other-ca-cert.pem, ...
  bool available() const { return port != 0; }
};

// The private MariaDB; port is 0 when no server is known.
const MysqlServer& mysqlServer();

// The private mail servers: OpenSMTPD (plain SMTP), Dovecot's submission port (STARTTLS
// and log-in, relaying to OpenSMTPD) and Dovecot's POP3 (STLS), all on `host`, with a
// handful of mailboxes (approver, clerk, agent, manager) in `domain`.
struct MailServer {
  std::string host;
  int smtpPort = 0;
  int submissionPort = 0;
  int pop3Port = 0;
  std::string caFile;  // the authority that signed the servers' certificate
  std::string domain;
  std::string boxes;  // maildir mailboxes: <boxes>/<user>/Maildir
  bool available() const { return smtpPort != 0 && pop3Port != 0; }
  std::string address(const std::string& user) const { return user + "@" + domain; }
  std::string password(const std::string& user) const;
};

// The mail servers; ports are 0 when none are known.
const MailServer& mailServer();

// Value of a VLT_* variable from the environment or the server env file; "" if unset.
std::string serverSetting(const std::string& name);

}  // namespace vlt::test
