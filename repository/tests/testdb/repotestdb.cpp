/*
 * Gives tests root access to the test database server through its Unix socket, and gives each test
 * a private database. RootSession wraps one client connection and records why connecting failed
 * instead of throwing. Its exec and query report failures as "errno: message" strings, and query
 * also returns each row as optional strings. RepoTestDb creates a uniquely named database with a
 * short-lived root session, then opens a second session on that database. If asked to, it runs the
 * MySQL install script through runInstallScript, and it drops the database in its destructor. Only
 * the first error is kept, and once one is set the install step is skipped.
 */
#include "repotestdb.h"

#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "installscript.h"
#include "testenv.h"

namespace vlt::test {
namespace {

MYSQL* handle(void* p) { return static_cast<MYSQL*>(p); }

std::string errorOf(MYSQL* m) { return std::to_string(mysql_errno(m)) + ": " + mysql_error(m); }

// Lower-cases ASCII letters, turns anything other than letters, digits and underscores into '_',
// and keeps at most 36 characters, so "Repo-Test" becomes "repo_test".
std::string sanitizedTag(std::string_view tag) {
  std::string out;
  for (char c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? c : '_';
  }
  return out.substr(0, 36);
}

// The process id keeps concurrent test processes apart, and the counter keeps apart several
// databases in one process, for example "vltt_repository_schema_4321_0".
std::string uniqueName(std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  return "vltt_" + sanitizedTag(tag) + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(counter++);
}

}  // namespace

RootSession::RootSession(const std::string& database, const std::string& socket) {
  // The client library's global set-up must not run on two threads at once.
  static std::once_flag libraryReady;
  std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
  // An empty socket means the test server's own socket. Root connects through it with no password,
  // and with no database selected when none is named.
  const std::string path = socket.empty() ? mysqlServer().socket : socket;
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) {
    connectError_ = "mysql_init failed";
    return;
  }
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(m, nullptr, "root", nullptr, database.empty() ? nullptr : database.c_str(),
                         0, path.c_str(), 0) == nullptr) {
    // On failure the handle is closed and mysql_ is left unset, so exec returns this message from
    // then on.
    connectError_ = "cannot connect as root through " + path + ": " + errorOf(m);
    mysql_close(m);
    return;
  }
  mysql_ = m;
}

RootSession::~RootSession() {
  if (mysql_ != nullptr) mysql_close(handle(mysql_));
}

std::string RootSession::exec(std::string_view sql) {
  if (!connected()) return connectError_;
  MYSQL* m = handle(mysql_);
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return errorOf(m);
  // A statement that returns rows must have them read before the next one.
  if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  return {};
}

std::vector<DbRow> RootSession::query(std::string_view sql, std::string* error) {
  std::vector<DbRow> rows;
  std::string failure = connected() ? std::string() : connectError_;
  MYSQL* m = handle(mysql_);
  if (failure.empty() && mysql_real_query(m, sql.data(), sql.size()) != 0) failure = errorOf(m);
  MYSQL_RES* res = failure.empty() ? mysql_store_result(m) : nullptr;
  // A null result with error number 0 is a statement that returns no rows, such as an insert: it
  // gives no rows and no error.
  if (failure.empty() && res == nullptr && mysql_errno(m) != 0) failure = errorOf(m);
  if (res != nullptr) {
    const unsigned columns = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      DbRow values;
      for (unsigned i = 0; i < columns; ++i)
        values.push_back(row[i] ? DbValue(std::string(row[i], lengths[i])) : std::nullopt);
      rows.push_back(std::move(values));
    }
    mysql_free_result(res);
  }
  if (error != nullptr) *error = failure;
  return rows;
}

std::string mysqlInstallScriptPath() {
  return std::string(VLT_SOURCE_DIR) + "/scripts/vlt_mysql.sql";
}

std::string runInstallScript(RootSession& session, const std::string& scriptPath) {
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return "cannot read " + scriptPath;
  std::ostringstream text;
  text << in.rdbuf();
  std::string firstError;
  const auto statements = splitInstallScript(text.str());
  // Every statement runs even after one fails, and the first failure is reported with its 1-based
  // position.
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string error = session.exec(statements[i]);
    if (!error.empty() && firstError.empty())
      firstError = "statement " + std::to_string(i + 1) + ": " + error;
  }
  return firstError;
}

RepoTestDb::RepoTestDb(std::string_view tag, bool install) : name_(uniqueName(tag)) {
  {
    RootSession admin;
    error_ =
        admin.connected() ? admin.exec("create database `" + name_ + "`") : admin.connectError();
  }
  session_ = std::make_unique<RootSession>(name_);
  if (error_.empty() && !session_->connected()) error_ = session_->connectError();
  if (error_.empty() && install) error_ = runInstallScript(*session_, mysqlInstallScriptPath());
}

RepoTestDb::~RepoTestDb() {
  // The session on the database is closed before the drop, and a failed drop is ignored because a
  // destructor has nowhere to report it.
  session_.reset();
  RootSession admin;
  if (admin.connected()) (void)admin.exec("drop database if exists `" + name_ + "`");
}

}  // namespace vlt::test
