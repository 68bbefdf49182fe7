// The back-end dispatch of the Kestrix driver: every operation whose working differs
// by variant (open and close a session, run a statement, error number and text,
// affected rows, server version, the settings a back end takes at once) goes through
// TBackendSession; makeBackendSession is the one place that picks the back end.
// Results of every back end are presented as dm::TMysqlResult. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uBase.h"
#include "uMysqlClient.h"

namespace kestrix {

// Fixed when the driver object is made; copied into everything made from it.
enum class TVariant : uint8_t { Direct = 0, Embedded = 1, ClientLibrary = 2 };

using TBackendResult = dm::TMysqlResult;

class TBackendSession {
 public:
  virtual ~TBackendSession() = default;

  // Opens the session (connect steps 3 to 5). host and port are the connection's; the
  // direct variant has them on its wire client already. On failure gives false and
  // errorText holds the driver's complete message.
  virtual bool open(const std::string& database, const std::string& user,
                    const std::string& password, const std::string& host, uint32_t port,
                    std::string& errorText) = 0;
  // Closes the session; safe when none is open.
  virtual void close() = 0;
  // Runs one statement; on success result holds a complete result set or stays empty.
  virtual bool query(std::string_view sql, std::unique_ptr<TBackendResult>& result) = 0;
  virtual uint32_t errorNumber() const = 0;
  virtual std::string errorMessage() const = 0;
  virtual uint64_t affectedRows() const = 0;
  virtual std::string serverVersion() const = 0;
  // True while the session's sql_mode holds NO_BACKSLASH_ESCAPES (as the server's status
  // flags last reported it): string literals for it must not use backslash escapes. A
  // back end that re-opens sessions on its own opens a closed one first, so that the
  // answer is that of the session the next statement runs on.
  virtual bool noBackslashEscapes() { return false; }
  // Statements that give a session the connection's settings (autocommit, isolation).
  // A back end that re-opens a session on its own runs them on the new session before
  // the next statement; an empty list stops that.
  virtual void setSessionInit(std::vector<std::string> /*statements*/) {}
  // Client library 4.1 or later (client-library variant; true elsewhere).
  virtual bool clientIs41() const { return true; }

  // Settings the direct variant hands to its wire client at once; others ignore them.
  virtual void setHost(const std::string& /*host*/, uint32_t /*port*/) {}
  // Selects database on an open session; false (with errorNumber/Message) on failure.
  virtual bool setCatalog(const std::string& /*database*/) { return true; }
  virtual void setSchema(const std::string& /*user*/) {}
  virtual std::string schema() const { return {}; }
  virtual void setTimeout(uint32_t /*seconds*/) {}
  virtual uint32_t timeout() const { return 0; }
  // The eConnCustomInfo text, parsed as the variant reads it, and given back.
  virtual void setCustomInfo(std::string_view /*text*/) {}
  virtual std::string customInfo() const { return {}; }
};

// A session of the given variant's back end: our wire client (0), or a MySQL C library
// loaded at connect (1 embedded server, 2 client library; uLibBackend).
std::unique_ptr<TBackendSession> makeBackendSession(TVariant variant);

// UnloadMysqlLibrary: true when the embedded server library is not loaded (any more).
bool unloadEmbeddedLibrary();

// Runs a small query and gives the first value of its first row; nullopt-like false
// when the statement fails, returns no rows or a NULL.
bool firstValue(TBackendSession& session, std::string_view sql, std::string& value);

// The text of a failed connect to a server over the network, as both network back ends
// give it: host, port, the error's number and words.
std::string connectFailure(std::string_view host, uint32_t port, uint32_t number,
                           std::string_view message);

// 256 with "<prefix>(Error "<number>"; Reason "<message>")" of the session's last error.
dbx::SQLResult sessionFailure(TErrorText& error, const char* prefix,
                              const TBackendSession& session);

}  // namespace kestrix
