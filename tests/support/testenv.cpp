#include "testenv.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace vlt::test {
namespace {

std::map<std::string, std::string> readEnvFile() {
  std::map<std::string, std::string> values;
  const char* path = std::getenv("VLT_SERVER_ENV");
  std::ifstream in(path && *path ? path : VLT_DEFAULT_SERVER_ENV);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

}  // namespace

std::string serverSetting(const std::string& name) {
  if (const char* v = std::getenv(name.c_str()); v && *v) return v;
  static const std::map<std::string, std::string> file = readEnvFile();
  auto it = file.find(name);
  return it == file.end() ? std::string() : it->second;
}

const MysqlServer& mysqlServer() {
  static const MysqlServer server = [] {
    MysqlServer s;
    s.host = serverSetting("VLT_MYSQL_HOST");
    s.port = std::atoi(serverSetting("VLT_MYSQL_PORT").c_str());
    s.user = serverSetting("VLT_MYSQL_USER");
    s.password = serverSetting("VLT_MYSQL_PASSWORD");
    s.database = serverSetting("VLT_MYSQL_DATABASE");
    s.socket = serverSetting("VLT_MYSQL_SOCKET");
    s.tlsDir = serverSetting("VLT_TLS_DIR");
    return s;
  }();
  return server;
}

}  // namespace vlt::test
