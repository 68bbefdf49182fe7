// The commands the wire-session target runs, shared with the capture tool that records
// its seeds from the private MariaDB: the same settings byte and the same statements, so
// that a recorded server stream answers exactly what the target asks.
#pragma once

#include <functional>
#include <memory>

#include "uMysqlClient.h"

namespace vlt::fuzz {

// Settings byte: bit 0 compression, bit 1 old passwords allowed, bit 3 TLS wanted,
// bit 4 reconnect on, with a ping before every statement.
inline void configureScriptClient(kestrix::dm::TMysqlClient& c, uint8_t flags) {
  c.setHost("127.0.0.1");
  c.setUser("vlt");
  c.setPassword("secret");
  c.setDatabase("vlt_test");
  c.setCompression(flags & 1);
  c.setAllowOldPasswords(flags & 2);
  c.setUseTLS(flags & 8);
  c.setPingBeforeQuery(flags & 16);
  c.setReconnect(flags & 16);
}

inline const char* const kScriptStatements[] = {
    ("SELECT 1 AS n, 'text' AS s, NULL AS z, 2.5 AS d, "
     "CAST('2026-12-13 10:00:00' AS DATETIME) AS t, REPEAT('x', 300) AS l"),
    "SET @fuzz = 1",
    "SELECT no_such_column FROM no_such_table",
    "SHOW FULL COLUMNS FROM information_schema.ENGINES",
    "SELECT seq, CONCAT('row ', seq) FROM seq_1_to_40",
};

// Connects, runs the statements, selects a database and pings; every result goes to
// `onResult`. Stops at the first failure that closed the session.
inline void runScript(kestrix::dm::TMysqlClient& c,
                      const std::function<void(const kestrix::dm::TMysqlResult&)>& onResult) {
  if (!c.Connect()) return;
  for (const char* sql : kScriptStatements) {
    std::unique_ptr<kestrix::dm::TMysqlResult> result;
    const bool ok = c.Query(sql, result);
    if (ok && result) onResult(*result);
    if (!c.connected()) return;
  }
  if (!c.SelectDatabase("vlt_test") && !c.connected()) return;
  c.Ping();
  c.Close();
}

}  // namespace vlt::fuzz
