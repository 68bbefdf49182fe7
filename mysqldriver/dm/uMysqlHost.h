// Where a session's transport connects: the choice between a Unix-domain socket and
// TCP, made from the host, the port and an explicit socket path. Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace kestrix::dm {

// The default socket of a server on this machine when neither the caller nor the
// environment (MYSQL_UNIX_PORT) names one: Debian's MariaDB socket.
inline constexpr const char* kDefaultSocketPath = "/run/mysqld/mysqld.sock";

// What the transport is asked to open: a socket path (an absolute path, which the
// transport connects as a Unix-domain socket) or a TCP host, with the port.
struct TMysqlEndpoint {
  std::string target;  // "/..." = Unix-domain socket, else a TCP host
  uint32_t port = 3306;
  bool isSocket() const { return !target.empty() && target[0] == '/'; }
};

// The endpoint for `host` and `port`, as MySQL clients agree by convention:
// - a host that is an absolute path names the socket itself;
// - host "localhost" (any case) or no host: the server on this machine, reached over its
//   socket: `socketPath` when given, else MYSQL_UNIX_PORT from the environment, else
//   kDefaultSocketPath. Without an explicit socket path this needs the default port
//   (a port of its own names a TCP server) and an existing socket file; otherwise TCP
//   to "localhost" as before;
// - any other host: TCP.
// `environment` stands for getenv("MYSQL_UNIX_PORT") (nullptr when unset).
TMysqlEndpoint chooseEndpoint(const std::string& host, uint32_t port, const std::string& socketPath,
                              const char* environment);

}  // namespace kestrix::dm
