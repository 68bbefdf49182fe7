// TMysqlClient: one MySQL session over our own wire protocol (protocol 10, pre-4.1
// and 4.1 forms), and TMysqlResult: a result set read completely into memory.
// One thread at a time per client. Nothing here throws: operations report success
// as bool and leave the error number and text on the client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::dm {

class TMysqlNet;
class TMysqlVio;

// One column of a result set. The last five are filled only from 4.1 descriptions.
struct TMysqlField {
  std::string name, table, def;
  uint32_t type = 0;  // protocol column type code
  uint32_t length = 0;
  uint32_t maxLength = 0;  // longest value seen in the stored rows
  uint32_t flags = 0;
  uint32_t decimals = 0;
  std::string orgName, orgTable, db, catalog;
  uint32_t charsetnr = 0;
};

// A stored result: every row is in memory before the first is handed out.
// Values are NUL-terminated byte strings owned by the result; NULL is nullptr.
class TMysqlResult {
 public:
  virtual ~TMysqlResult() = default;
  virtual uint32_t fieldCount() const = 0;
  virtual uint64_t rowCount() const = 0;
  // nullptr outside 0 .. fieldCount()-1.
  virtual const TMysqlField* field(uint32_t i) const = 0;
  virtual void first() = 0;      // back to the first row ("at end" when there is none)
  virtual void next() = 0;       // following row, or "at end"
  virtual bool eof() const = 0;  // "at end"
  // Column i of the current row; nullptr for NULL, an index outside the row, or at end.
  virtual const char* value(uint32_t i) const = 0;
  // Byte count of column i of the current row; 0 for NULL and out-of-range columns.
  virtual uint32_t length(uint32_t i) = 0;
  // Column index by name: exact, or ignoring case (ASCII upper-casing of both); -1 if absent.
  // One lookup over field() for every kind of result.
  int fieldIndex(std::string_view name, bool exact) const;
};

class TMysqlClient {
 public:
  TMysqlClient();
  // For tests: a client over a transport of the caller's choice (a scripted fake).
  explicit TMysqlClient(std::unique_ptr<TMysqlVio> transport);
  ~TMysqlClient();
  TMysqlClient(const TMysqlClient&) = delete;
  TMysqlClient& operator=(const TMysqlClient&) = delete;

  // Setters: a value that differs from the current one closes an open transport at
  // once (no quit); the next command reconnects. Certificate, key, cipher and the CA
  // settings do so only while TLS is wanted. setDatabase selects the database on an
  // open session. Defaults: port 3306, timeout 30 s, compression ON, reconnect on,
  // TLS off. With TLS wanted and not offered by the server, Connect fails (2026)
  // before any credential is sent; the cipher is not passed to the TLS layer.
  void setHost(const std::string& host);
  void setUser(const std::string& user);
  void setPassword(const std::string& password);
  void setPort(uint32_t port);
  bool setDatabase(const std::string& database);
  void setCompression(bool on);
  // Whether compression (when on) is used also over a connection that stays on this
  // machine (Unix-domain socket, loopback address); off by default.
  void setLocalCompression(bool on);
  // The Unix-domain socket of a server on this machine, used for host "localhost"
  // (empty: MYSQL_UNIX_PORT, else the default path; see uMysqlHost.h).
  void setSocket(const std::string& path);
  void setUseTLS(bool on);
  void setCertFile(const std::string& file);
  void setKeyFile(const std::string& file);
  void setCipher(const std::string& cipher);
  void setCAFile(const std::string& file);  // verify the server's chain against these
  void setCAPath(const std::string& path);
  void setConnectTimeout(uint32_t seconds);
  void setReconnect(bool on);
  // Lets the weak pre-4.1 password scramble be sent when a server asks for it or
  // offers nothing better; off by default, and then such a connect fails with 2049.
  void setAllowOldPasswords(bool on);
  // Pings the server before every statement (one round trip more) instead of looking
  // at the socket; off by default.
  void setPingBeforeQuery(bool on);
  // Seconds a read may wait for the server before the session counts as lost (2013);
  // 0 (the default) waits as long as the connection lives (keep-alive notices a dead
  // peer). Applies to the current and later sessions.
  void setReadTimeout(uint32_t seconds);

  const std::string& host() const;
  const std::string& user() const;
  uint32_t port() const;
  const std::string& database() const;
  uint32_t connectTimeout() const;
  bool compression() const;
  bool useTLS() const;

  // Opens a session with the stored settings; true on success (also when already open).
  bool Connect();
  // Runs one statement. On success `result` holds the rows of a result set, or is
  // empty for a statement without one. On failure it is empty and errorNumber() says why.
  // With reconnect on, a session the server dropped since the last reply (found by a
  // look at the socket, or by a ping with setPingBeforeQuery) is re-opened first, not
  // inside a transaction; a statement whose reply was lost fails with 2013 and is
  // never re-sent.
  // A LOAD DATA LOCAL INFILE file is sent only when the statement names exactly it.
  bool Query(std::string_view sql, std::unique_ptr<TMysqlResult>& result);
  bool SelectDatabase(const std::string& database);
  bool Ping();
  // Sends quit (no reply read) and closes the transport; safe to call when closed.
  void Close();

  bool connected() const;        // transport open
  uint32_t errorNumber() const;  // 0 after success
  const std::string& errorMessage() const;
  uint64_t affectedRows() const;  // last OK reply, or row count of the last stored result
  uint64_t insertId() const;
  uint32_t warningCount() const;
  uint32_t serverStatus() const;
  // The session's sql_mode holds NO_BACKSLASH_ESCAPES, as the status flags of the last
  // greeting, OK or EOF reply said; false while no session is open.
  bool noBackslashEscapes() const;
  uint32_t serverCapabilities() const;
  uint32_t clientCapabilities() const;
  uint32_t threadId() const;
  const std::string& serverVersion() const;
  const std::string& info() const;
  // SQL state of the last server error ("HY000" for the client's own errors).
  const std::string& sqlState() const;
  // Size of the packet layer's receive buffer (it grows for large rows).
  size_t packetBufferSize() const;

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace kestrix::dm
