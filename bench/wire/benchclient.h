// What the wire benchmark asks of a MySQL client library, so that our client and the
// reference library run exactly the same cases. One session per object, one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "benchharness.h"

namespace kestrix::dm {
class TMysqlResult;
}

namespace vlt::bench {

// What a client saw of a result; two clients that read the same result agree on it.
struct Digest {
  uint64_t rows = 0, values = 0, nulls = 0, bytes = 0, hash = 0;
  bool operator==(const Digest&) const = default;
};

// How much of each value is read: its length and end bytes (timed runs), or every byte
// (the untimed run that checks both clients got the same data).
enum class Touch { Ends, Full };

// Shared by every client so that each pays the same for looking at a value.
inline void touchValue(Digest& d, const char* value, uint64_t length, Touch touch) {
  ++d.values;
  if (!value) {
    ++d.nulls;
    d.hash = d.hash * 31 + 7;
    return;
  }
  d.bytes += length;
  if (touch == Touch::Full) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (uint64_t i = 0; i < length; ++i) h = (h ^ uint8_t(value[i])) * 1099511628211ull;
    d.hash = d.hash * 31 + h;
  } else if (length > 0) {
    d.hash = d.hash * 31 + length + uint8_t(value[0]) * 257 + uint8_t(value[length - 1]);
  } else {
    d.hash = d.hash * 31 + 3;
  }
}

// Reads every row of a stored result of our client (or of the driver's back ends,
// which hand out the same kind of result) into digest.
void touchRows(kestrix::dm::TMysqlResult& result, Touch touch, Digest& digest);

class BenchClient {
 public:
  virtual ~BenchClient() = default;
  // Short name for the report.
  virtual std::string name() const = 0;
  // Library version for the report.
  virtual std::string version() const = 0;
  // Opens a session on `database` (may be empty); false with error() set on failure.
  virtual bool connect(const ServerSettings& server, const std::string& database,
                       bool compress) = 0;
  // Runs one statement and discards any result; false with error() set on failure.
  virtual bool execute(std::string_view sql) = 0;
  // Runs a query, stores its whole result, reads every value into `digest` and frees
  // the result; false with error() set on failure.
  virtual bool storeAndTouch(std::string_view sql, Touch touch, Digest& digest) = 0;
  // First column of the first row of a query ("" for NULL or no row).
  virtual bool singleValue(std::string_view sql, std::string& value) = 0;
  // Error number and text of the last failure.
  virtual std::string error() const = 0;
};

std::unique_ptr<BenchClient> makeKestrixClient();
std::unique_ptr<BenchClient> makeConnectorCClient();

}  // namespace vlt::bench
