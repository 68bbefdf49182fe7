// Test helper for every issue: a fresh repository database in the private MariaDB,
// created from scripts/vlt_mysql.sql run statement by statement as the administrator
// runs it, and dropped again when the object goes. Database names carry the caller's
// tag, the process id and a counter, so parallel tests never share one. Talks to the
// server as root through its socket with MariaDB's client library (used as a black
// box). One object per thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlt::test {

using DbValue = std::optional<std::string>;  // nullopt is SQL NULL
using DbRow = std::vector<DbValue>;

// A root session on the private server (or on the server of `socket` when given);
// default database `database` when not empty.
class RootSession {
 public:
  explicit RootSession(const std::string& database = {}, const std::string& socket = {});
  ~RootSession();
  RootSession(const RootSession&) = delete;
  RootSession& operator=(const RootSession&) = delete;

  bool connected() const { return mysql_ != nullptr; }
  const std::string& connectError() const { return connectError_; }

  // Runs one statement; "" on success, else "<number>: <server's text>".
  std::string exec(std::string_view sql);
  // Runs a query; its rows, values as text. A failure gives no rows and sets *error.
  std::vector<DbRow> query(std::string_view sql, std::string* error = nullptr);

 private:
  void* mysql_ = nullptr;  // MYSQL*, kept opaque so that users need not see mysql.h
  std::string connectError_;
};

// Absolute path of scripts/vlt_mysql.sql in the source tree.
std::string mysqlInstallScriptPath();

// Runs the statements of the script at `scriptPath` one by one in `session`.
// "" when all succeed, else "statement <n>: <error>" for the first failure; the
// remaining statements are still run, as the administrator's runner goes on.
std::string runInstallScript(RootSession& session, const std::string& scriptPath);

class RepoTestDb {
 public:
  // Creates the database `vltt_<tag>_<pid>_<n>` and installs the repository in it.
  // Check ok(); error() says what failed.
  explicit RepoTestDb(std::string_view tag, bool install = true);
  ~RepoTestDb();  // drops the database
  RepoTestDb(const RepoTestDb&) = delete;
  RepoTestDb& operator=(const RepoTestDb&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

  // A root session whose default database is this one.
  RootSession& root() { return *session_; }
  std::string exec(std::string_view sql) { return session_->exec(sql); }
  std::vector<DbRow> query(std::string_view sql, std::string* error = nullptr) {
    return session_->query(sql, error);
  }

 private:
  std::string name_;
  std::string error_;
  std::unique_ptr<RootSession> session_;
};

}  // namespace vlt::test
