// The wire benchmark's data on the server (database vlt_bench): a mixed-type table of a
// given row count, made once and reused, and a table for one large blob. Set-up runs
// through whichever client it is given; the benchmark gives it the reference library.
#pragma once

#include <cstdint>
#include <string>

#include "benchclient.h"

namespace vlt::bench {

inline constexpr const char* kBenchDatabase = "vlt_bench";

// Connects `client` to the benchmark database, compressed or not, and asks the server
// whether the session really is, so that like is compared with like; false with
// `error` set ("<client>: ...") on failure.
bool connectToBenchDatabase(BenchClient& client, const ServerSettings& server, bool compress,
                            std::string& error);

// Creates the database and the mixed-type table unless a table of that layout already
// holds exactly `rows` rows; false with `error` set on failure.
bool prepareMixedTable(BenchClient& client, uint64_t rows, std::string& error);

// The query that reads the whole mixed-type table of `rows` rows.
std::string selectMixedSql(uint64_t rows);

// Creates the blob table if missing; false with `error` set on failure.
bool prepareBlobTable(BenchClient& client, std::string& error);

// `size` deterministic bytes: in each 64 bytes, 32 pseudo-random ones (every byte value,
// NUL and quotes included) and 32 of text, so compression has something to do.
std::string makeBlob(size_t size);

// The statements on one row of the blob table. Each benchmark process uses its own row
// (its process id), so that two runs at the same time do not disturb each other's data.
struct BlobStatements {
  std::string insert;  // the blob, escaped inside a binary string literal
  std::string clear;   // deletes the row
  std::string select;  // reads the blob back
};

BlobStatements blobStatements(const std::string& blob, uint64_t rowId);

}  // namespace vlt::bench
