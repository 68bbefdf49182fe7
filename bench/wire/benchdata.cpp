/*
 * Sets up and describes the data the wire benchmark reads: a mixed-type table whose name carries
 * its row count, a LONGBLOB table, and pseudo-random blobs with their insert, delete and select
 * statements. Each preparing function works through a BenchClient and first creates and selects
 * the vlt_bench database. run wraps execute so that a failure carries the client's error and the
 * start of the statement. prepareMixedTable rebuilds its table only when the row count differs.
 */
#include "benchdata.h"

namespace vlt::bench {
namespace {

// The layout's version is part of the name, so a changed layout never reuses old data.
std::string mixedTable(uint64_t rows) { return "mixed_v1_" + std::to_string(rows); }

// MyISAM rather than InnoDB: the server's O_DIRECT buffer pool is smaller than this table,
// and every scan would then wait for the disk, which measures the disk and not the client.
std::string createMixedSql(const std::string& table) {
  return "CREATE TABLE " + table +
         " (id INT NOT NULL PRIMARY KEY, big BIGINT NOT NULL, amount DECIMAL(12,2) NOT NULL,"
         " ratio DOUBLE NOT NULL, label VARCHAR(64) NOT NULL, created DATETIME NOT NULL,"
         " sparse INT NULL, note TEXT NOT NULL) ENGINE=MyISAM";
}

// Every tenth row has a `sparse` value; `note` is 200 bytes.
std::string fillMixedSql(const std::string& table, uint64_t rows) {
  // Rows come from the seq_1_to_N table of MariaDB's Sequence engine, so ids run from 1 to rows.
  return "INSERT INTO " + table +
         " SELECT seq, CAST(seq AS SIGNED) * 1000003 - 500000000000, (CAST(seq AS SIGNED) - "
         "500000) * 13.37,"
         " seq / 7, CONCAT('label-', seq, '-', LEFT(MD5(seq), 24)),"
         " TIMESTAMP'2020-01-01 00:00:00' + INTERVAL seq MINUTE,"
         " IF(seq % 10 = 0, seq, NULL), CONCAT(REPEAT(MD5(seq), 6), LPAD(seq, 8, '0'))"
         " FROM seq_1_to_" +
         std::to_string(rows);
}

bool run(BenchClient& client, const std::string& sql, std::string& error) {
  if (client.execute(sql)) return true;
  // Only the first 200 characters of the statement are quoted, since blob inserts can be huge.
  error = client.error() + " in: " + sql.substr(0, 200);
  return false;
}

}  // namespace

bool connectToBenchDatabase(BenchClient& client, const ServerSettings& server, bool compress,
                            std::string& error) {
  std::string used;
  if (!client.connect(server, kBenchDatabase, compress) ||
      !client.singleValue("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS"
                          " WHERE VARIABLE_NAME = 'COMPRESSION'",
                          used)) {
    error = client.name() + ": cannot connect: " + client.error();
    return false;
  }
  // Fails when the session's COMPRESSION status does not match the request, e.g. "OFF" after
  // compression was asked for.
  if ((used == "ON") != compress) {
    error = client.name() + ": the server reports compression " + used;
    return false;
  }
  return true;
}

bool prepareMixedTable(BenchClient& client, uint64_t rows, std::string& error) {
  std::string table = mixedTable(rows), count;
  if (!run(client, "CREATE DATABASE IF NOT EXISTS vlt_bench", error) ||
      !run(client, "USE vlt_bench", error))
    return false;
  // An existing table with exactly the wanted row count is reused; a failed count query, as for a
  // missing table, falls through to a rebuild.
  if (client.singleValue("SELECT COUNT(*) FROM " + table, count) && count == std::to_string(rows))
    return true;
  return run(client, "DROP TABLE IF EXISTS " + table, error) &&
         run(client, createMixedSql(table), error) && run(client, fillMixedSql(table, rows), error);
}

std::string selectMixedSql(uint64_t rows) { return "SELECT * FROM " + mixedTable(rows); }

bool prepareBlobTable(BenchClient& client, std::string& error) {
  return run(client, "CREATE DATABASE IF NOT EXISTS vlt_bench", error) &&
         run(client, "USE vlt_bench", error) &&
         run(client,
             "CREATE TABLE IF NOT EXISTS blob_data (id INT NOT NULL PRIMARY KEY,"
             " data LONGBLOB NOT NULL) ENGINE=MyISAM",
             error);
}

std::string makeBlob(size_t size) {
  static const char kText[] = "Veltara wire benchmark payload. ";  // 32 bytes
  std::string blob(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) {
    // In each 64-byte block the first 32 bytes are xorshift output and the last 32 repeat the
    // text; the fixed seed makes every call with the same size produce the same blob.
    if (i % 64 < 32) {
      state ^= state << 13;  // xorshift64
      state ^= state >> 7;
      state ^= state << 17;
      blob[i] = char(state >> 56);
    } else {
      blob[i] = kText[i % 32];
    }
  }
  return blob;
}

BlobStatements blobStatements(const std::string& blob, uint64_t rowId) {
  std::string id = std::to_string(rowId);
  std::string sql = "INSERT INTO blob_data VALUES (" + id + ", _binary'";
  // Reserves room for the statement head, the blob, some escapes and the closing "')".
  sql.reserve(sql.size() + blob.size() + blob.size() / 32 + 4);
  for (char c : blob) {
    // Escapes the bytes that would end or alter a quoted literal; all other bytes, non-printable
    // ones included, go in raw.
    switch (c) {
      case '\0':
        sql += "\\0";
        break;
      case '\'':
        sql += "\\'";
        break;
      case '\\':
        sql += "\\\\";
        break;
      case '\x1a':
        sql += "\\Z";
        break;
      default:
        sql += c;
    }
  }
  sql += "')";
  return {std::move(sql), "DELETE FROM blob_data WHERE id = " + id,
          "SELECT data FROM blob_data WHERE id = " + id};
}

}  // namespace vlt::bench
