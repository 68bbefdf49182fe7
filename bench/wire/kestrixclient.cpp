// Our wire-protocol client, used exactly as the driver uses it: stored results, read
// by first/next/value/length.
#include <uMysqlClient.h>

#include "benchclient.h"

namespace vlt::bench {
namespace {

using kestrix::dm::TMysqlClient;
using kestrix::dm::TMysqlResult;

// A BenchClient over TMysqlClient: every Query hands back a stored TMysqlResult through the out
// pointer, which is freed when it leaves scope.
class KestrixClient final : public BenchClient {
 public:
  std::string name() const override { return "kestrix"; }
  std::string version() const override { return "kestrix_dm"; }

  bool connect(const ServerSettings& server, const std::string& database, bool compress) override {
    client_.setHost(server.host);
    client_.setPort(server.port);
    client_.setUser(server.user);
    client_.setPassword(server.password);
    client_.setCompression(compress);
    // An empty name connects without a default database, as the set-up connection does.
    if (!database.empty()) client_.setDatabase(database);
    return client_.Connect();
  }

  bool execute(std::string_view sql) override {
    std::unique_ptr<TMysqlResult> result;
    return client_.Query(sql, result);
  }

  bool storeAndTouch(std::string_view sql, Touch touch, Digest& digest) override {
    std::unique_ptr<TMysqlResult> result;
    if (!client_.Query(sql, result)) return false;
    // A successful statement without a result set gives no result; the digest stays unchanged.
    if (!result) return true;
    touchRows(*result, touch, digest);
    return true;
  }

  bool singleValue(std::string_view sql, std::string& value) override {
    value.clear();
    std::unique_ptr<TMysqlResult> result;
    if (!client_.Query(sql, result)) return false;
    // A NULL first column gives a null pointer and leaves `value` empty.
    if (result && !result->eof() && result->value(0))
      value.assign(result->value(0), result->length(0));
    return true;
  }

  std::string error() const override {
    return std::to_string(client_.errorNumber()) + " " + client_.errorMessage();
  }

 private:
  TMysqlClient client_;
};

}  // namespace

// Walks the stored rows from first() to eof(), counting each row and passing every field's pointer
// and length to touchValue with the caller's Touch, so both clients feed the digest the same way.
void touchRows(TMysqlResult& result, Touch touch, Digest& digest) {
  const uint32_t n = result.fieldCount();
  for (result.first(); !result.eof(); result.next()) {
    ++digest.rows;
    for (uint32_t i = 0; i < n; ++i) touchValue(digest, result.value(i), result.length(i), touch);
  }
}

std::unique_ptr<BenchClient> makeKestrixClient() { return std::make_unique<KestrixClient>(); }

}  // namespace vlt::bench
