// The wire benchmark's data on the server (database vlt_bench): a mixed-type table of a
// given row count, made once and reused, and a table for one large blob. Set-up runs
// through whichever client it is given; the benchmark gives it the reference library.
#pragma once

#include <cstdint>
#include <string>

#include "benchclient.h"

namespace vlt::bench {

inline constexpr const char* kBenchDatabase = "vlt_bench";

// Creates the database and the mixed-type table unless a table of that layout already
// holds exactly `rows` rows; false with `error` set on failure.
bool prepareMixedTable(BenchClient& client, uint64_t rows, std::string& error);

// The query that reads the whole mixed-type table of `rows` rows.
std::string selectMixedSql(uint64_t rows);

// Creates the blob table if missing; false with `error` set on failure.
bool prepareBlobTable(BenchClient& client, std::string& error);

inline constexpr const char* kClearBlobSql = "TRUNCATE TABLE blob_data";
inline constexpr const char* kSelectBlobSql = "SELECT data FROM blob_data WHERE id = 1";

// `size` deterministic bytes: in each 64 bytes, 32 pseudo-random ones (every byte value,
// NUL and quotes included) and 32 of text, so compression has something to do.
std::string makeBlob(size_t size);

// INSERT of `blob` as row 1, the bytes escaped inside a binary string literal.
std::string blobInsertSql(const std::string& blob);

}  // namespace vlt::bench
