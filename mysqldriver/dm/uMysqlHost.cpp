/*
 * Chooses between a Unix-domain socket and TCP for a host, port and optional socket path. The
 * filesystem is checked only for an environment or default socket.
 */
#include "uMysqlHost.h"

#include <strings.h>
#include <sys/stat.h>

namespace kestrix::dm {
namespace {

// stat follows symbolic links, so a link to a socket counts. A missing path gives false.
bool isSocketFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

TMysqlEndpoint chooseEndpoint(const std::string& host, uint32_t port, const std::string& socketPath,
                              const char* environment) {
  if (!host.empty() && host[0] == '/') return {host, port};
  const bool local = host.empty() || strcasecmp(host.c_str(), "localhost") == 0;
  if (!local) return {host, port};
  if (!socketPath.empty()) return {socketPath, port};
  const std::string path = environment && environment[0] == '/' ? environment : kDefaultSocketPath;
  // For example, "localhost" with port 3307 goes to TCP "localhost" even when the socket exists.
  if ((port == 0 || port == 3306) && isSocketFile(path)) return {path, port};
  return {host.empty() ? "localhost" : host, port};
}

}  // namespace kestrix::dm
