// The reference: MariaDB Connector/C, used as a black box through its public API.
#include <mysql.h>

#include "benchclient.h"

namespace vlt::bench {
namespace {

// A BenchClient over one Connector/C handle: every call sends the text with mysql_real_query and
// buffers the whole result with mysql_store_result before reading it, so both clients are measured
// on fully stored results.
class ConnectorCClient final : public BenchClient {
 public:
  ConnectorCClient() : mysql_(mysql_init(nullptr)) {}
  // The handle from mysql_init is owned here and closed whether or not a connect succeeded, so
  // copying is deleted to keep it from being closed twice.
  ~ConnectorCClient() override { mysql_close(mysql_); }
  ConnectorCClient(const ConnectorCClient&) = delete;
  ConnectorCClient& operator=(const ConnectorCClient&) = delete;

  std::string name() const override { return "Connector/C"; }
  std::string version() const override { return mysql_get_client_info(); }

  bool connect(const ServerSettings& server, const std::string& database, bool compress) override {
    // The option has to be set before mysql_real_connect, as compression is agreed while
    // connecting.
    if (compress) mysql_options(mysql_, MYSQL_OPT_COMPRESS, nullptr);
    return mysql_real_connect(
               mysql_, server.host.c_str(), server.user.c_str(), server.password.c_str(),
               database.empty() ? nullptr : database.c_str(), server.port, nullptr, 0) != nullptr;
  }

  bool execute(std::string_view sql) override {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return false;
    // A statement without rows gives a null result; only a non-zero mysql_errno makes that a
    // failure.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    return mysql_errno(mysql_) == 0;
  }

  bool storeAndTouch(std::string_view sql, Touch touch, Digest& digest) override {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return false;
    MYSQL_RES* res = mysql_store_result(mysql_);
    if (!res) return mysql_errno(mysql_) == 0;
    unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // Lengths are taken per row because values such as the blob may hold NUL bytes; an SQL NULL
      // arrives as a null pointer.
      unsigned long* lengths = mysql_fetch_lengths(res);
      ++digest.rows;
      for (unsigned i = 0; i < n; ++i) touchValue(digest, row[i], lengths[i], touch);
    }
    mysql_free_result(res);
    return true;
  }

  bool singleValue(std::string_view sql, std::string& value) override {
    value.clear();
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return false;
    MYSQL_RES* res = mysql_store_result(mysql_);
    if (!res) return mysql_errno(mysql_) == 0;
    // An empty result or a NULL first column leaves `value` empty and still counts as success.
    if (MYSQL_ROW row = mysql_fetch_row(res); row && mysql_num_fields(res) > 0 && row[0])
      value.assign(row[0], mysql_fetch_lengths(res)[0]);
    mysql_free_result(res);
    return true;
  }

  std::string error() const override {
    return std::to_string(mysql_errno(mysql_)) + " " + mysql_error(mysql_);
  }

 private:
  MYSQL* mysql_;
};

}  // namespace

std::unique_ptr<BenchClient> makeConnectorCClient() { return std::make_unique<ConnectorCClient>(); }

}  // namespace vlt::bench
