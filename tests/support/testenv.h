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

// Value of a VLT_* variable from the environment or the server env file; "" if unset.
std::string serverSetting(const std::string& name);

}  // namespace vlt::test
