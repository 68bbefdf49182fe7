/*
 * Resolves the test servers' settings. Each name is looked up in the process environment first,
 * then in a shell-style env file that is read only once. MysqlServer and MailServer are built from
 * these settings on first call and kept as function statics.
 */
#include "testenv.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

namespace vlt::test {
namespace {

std::map<std::string, std::string> readEnvFile() {
  std::map<std::string, std::string> values;
  const char* path = std::getenv("VLT_SERVER_ENV");
  // When the env file cannot be opened, the map stays empty and every setting not in the
  // environment is "".
  std::ifstream in(path && *path ? path : VLT_DEFAULT_SERVER_ENV);
  std::string line;
  while (std::getline(in, line)) {
    // Only the "export " prefix is removed; the text after '=' is kept as is, quotes included, and
    // a later line with the same name overwrites an earlier one.
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

}  // namespace

std::string serverSetting(const std::string& name) {
  // An empty environment value counts as unset and falls through to the file.
  if (const char* v = std::getenv(name.c_str()); v && *v) return v;
  // Read once on first use, so edits to the file after that are not seen by this process.
  static const std::map<std::string, std::string> file = readEnvFile();
  auto it = file.find(name);
  return it == file.end() ? std::string() : it->second;
}

const MysqlServer& mysqlServer() {
  static const MysqlServer server = [] {
    MysqlServer s;
    s.host = serverSetting("VLT_MYSQL_HOST");
    // atoi yields 0 for a missing or non-numeric port, which available() reads as no server.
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

const MailServer& mailServer() {
  static const MailServer server = [] {
    MailServer s;
    s.host = serverSetting("VLT_SMTP_HOST");
    s.smtpPort = std::atoi(serverSetting("VLT_SMTP_PORT").c_str());
    s.submissionPort = std::atoi(serverSetting("VLT_SUBMISSION_PORT").c_str());
    s.pop3Port = std::atoi(serverSetting("VLT_POP3_PORT").c_str());
    s.caFile = serverSetting("VLT_MAIL_CA");
    s.domain = serverSetting("VLT_MAIL_DOMAIN");
    s.boxes = serverSetting("VLT_MAIL_BOXES");
    return s;
  }();
  return server;
}

std::string MailServer::password(const std::string& user) const {
  std::string name = "VLT_MAIL_PASSWORD_";
  // For user "clerk" the name becomes VLT_MAIL_PASSWORD_CLERK; the unsigned char cast keeps
  // toupper defined for bytes above 127.
  for (char c : user) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return serverSetting(name);
}

}  // namespace vlt::test
