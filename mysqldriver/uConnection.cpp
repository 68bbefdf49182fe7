/*
 * Holds one backend session and the settings a framework connection puts on it: host and port,
 * database, auto-commit, isolation level and object names. Settings given before connect are only
 * stored. connect opens the session, then sends the auto-commit and isolation statements, and
 * counts as connected only when both succeed. While connected, changing either setting runs its
 * statement at once and, on success, hands the session the pair of statements that reproduce the
 * current settings. Commands and metadata objects are created through makeChild and share this
 * connection, its variant and its clientIs41_ flag.
 */
#include "uConnection.h"

#include <strings.h>

#include <optional>

#include "uCommand.h"
#include "uDriver.h"
#include "uMetadata.h"
#include "uTools.h"

namespace kestrix {
namespace {

constexpr const char* kNotConnected = "Not connected to a MySQL server.";

// The server writes isolation names with "-" ("READ-COMMITTED"), the statement that
// sets them with blanks; both spellings name the same level.
bool sameLevelName(std::string reply, const char* name) {
  // reply is taken by value, so the dashes are replaced in a local copy. "repeatable-read" becomes
  // "repeatable read", which strcasecmp then matches against "REPEATABLE READ".
  for (char& c : reply) c = c == '-' ? ' ' : c;
  return strcasecmp(reply.c_str(), name) == 0;
}

const char* levelName(dbx::TTransIsolationLevel level) {
  switch (level) {
    case dbx::xilREADCOMMITTED:
      return "READ COMMITTED";
    case dbx::xilREPEATABLEREAD:
      return "REPEATABLE READ";
    case dbx::xilDIRTYREAD:
      return "READ UNCOMMITTED";
    default:
      // Every other level, xilCUSTOM included, is sent as SERIALIZABLE.
      return "SERIALIZABLE";
  }
}

// A port number as option texts give it; nullopt unless a whole number up to 65535.
std::optional<uint32_t> portOf(std::string_view text) {
  auto port = parseInteger(text);
  // "3307" gives 3307, while "-1", "70000" and any text parseInteger rejects give nullopt.
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return uint32_t(*port);
}

const char* autoCommitStatement(bool on) {
  return on ? "SET AUTOCOMMIT = 1" : "SET AUTOCOMMIT = 0";
}

std::string isolationStatement(dbx::TTransIsolationLevel level) {
  return formatText("SET SESSION TRANSACTION ISOLATION LEVEL %s", levelName(level));
}

}  // namespace

TKestrixConnection::TKestrixConnection(TKestrixDriver& driver, TVariant variant)
    : driver_(driver), session_(makeBackendSession(variant)), variant_(variant) {
  // The session gets the current host and port at once, and again each time setHostName or the
  // server-port option changes them.
  session_->setHost(hostName_, port_);
}

TKestrixConnection::~TKestrixConnection() { closeSession(); }

void TKestrixConnection::closeSession() { session_->close(); }

dbx::SQLResult TKestrixConnection::connect(const char* serverName, const char* userName,
                                           const char* password) noexcept try {
  // A second connect is refused, so disconnect must come first.
  if (connected_) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       formatText("Allready connected to a MySQL server (Host: \"%s\"; "
                                  "Port:\"%d\").",
                                  hostName_.c_str(), int(port_)));
  }
  error_.clear();
  // The server name the framework passes is the database to open, and it is kept as the current
  // database name.
  databaseName_ = orEmpty(serverName);
  std::string text;
  if (!session_->open(databaseName_, std::string(orEmpty(userName)), std::string(orEmpty(password)),
                      hostName_, port_, text)) {
    return error_.fail(dbx::DBXERR_DRIVERERROR, text);
  }
  clientIs41_ = session_->clientIs41();
  // The settings stored before connect are applied now, auto-commit first. Isolation is tried only
  // if auto-commit succeeded.
  dbx::SQLResult result = applyAutoCommit(autoCommit_);
  if (result == dbx::DBXERR_NONE) result = applyIsolation(isolation_);
  // connected_ is still false during the two apply calls, so neither of them remembers the session
  // init. It is done once here, after both succeed.
  connected_ = result == dbx::DBXERR_NONE;
  if (connected_) rememberSessionInit();
  return result;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to connect: out of memory.");
}

dbx::SQLResult TKestrixConnection::disconnect() noexcept {
  if (!connected_) return error_.fail(dbx::DBXERR_DRIVERERROR, kNotConnected);
  error_.clear();
  closeSession();
  connected_ = false;
  return dbx::DBXERR_NONE;
}

// Commands and metadata objects are made the same way: only while connected, and a
// failed construction becomes 256 with `what` and the exception's words.
template <class Object, class Interface>
dbx::SQLResult TKestrixConnection::makeChild(Interface** out, const char* what) {
  // *out is cleared before the connected check, so a caller never keeps a stale pointer on
  // failure. Object must be constructible from (connection, variant, clientIs41).
  if (!out) return dbx::DBXERR_INVALIDPARAM;
  *out = nullptr;
  if (!connected_) return error_.fail(dbx::DBXERR_DRIVERERROR, kNotConnected);
  try {
    *out = new Object(*this, variant_, clientIs41_);
    error_.clear();
    return dbx::DBXERR_NONE;
  } catch (const std::exception& e) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       std::string("Failed to create ") + what + ". Error: " + e.what());
  } catch (...) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       std::string("Failed to create ") + what + ". Error: unknown");
  }
}

dbx::SQLResult TKestrixConnection::getSQLCommand(dbx::ISQLCommand** command) noexcept {
  return makeChild<TKestrixCommand>(command, "Command");
}

dbx::SQLResult TKestrixConnection::getSQLMetaData(dbx::ISQLMetaData** metaData) noexcept {
  return makeChild<TKestrixMetaData>(metaData, "MetaData");
}

dbx::SQLResult TKestrixConnection::run(const char* sql, const char* failurePrefix) {
  std::unique_ptr<TBackendResult> result;  // any result set is freed at once
  if (session_->query(sql, result)) return dbx::DBXERR_NONE;
  return sessionFailure(error_, failurePrefix, *session_);
}

void TKestrixConnection::rememberSessionInit() {
  // Builds both statements from the stored values, so it must run after autoCommit_ or isolation_
  // has been updated.
  session_->setSessionInit({autoCommitStatement(autoCommit_), isolationStatement(isolation_)});
}

dbx::SQLResult TKestrixConnection::applyAutoCommit(bool on) {
  dbx::SQLResult r = run(autoCommitStatement(on), "Failed to set AUTOCOMMIT.");
  // The stored value changes only when the server accepted the statement.
  if (r == dbx::DBXERR_NONE) autoCommit_ = on;
  if (r == dbx::DBXERR_NONE && connected_) rememberSessionInit();
  return r;
}

dbx::SQLResult TKestrixConnection::applyIsolation(dbx::TTransIsolationLevel level) {
  dbx::SQLResult r =
      run(isolationStatement(level).c_str(), "Failed to set transaction isolation level.");
  if (r == dbx::DBXERR_NONE) isolation_ = level;
  if (r == dbx::DBXERR_NONE && connected_) rememberSessionInit();
  return r;
}

dbx::SQLResult TKestrixConnection::beginTransaction(const dbx::TTransactionDesc* desc) noexcept
    try {
  if (!connected_) return error_.fail(dbx::DBXERR_DRIVERERROR, kNotConnected);
  error_.clear();
  if (desc && desc->isolationLevel != isolation_) {
    // The level change is tried first so that it governs the new transaction. Its error text is
    // cleared so that only the BEGIN result is reported.
    applyIsolation(desc->isolationLevel);  // not checked: BEGIN reports what matters
    error_.clear();
  }
  return run("BEGIN", "Failed to begin a transaction.");
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to begin a transaction: out of memory.");
}

dbx::SQLResult TKestrixConnection::commit(const dbx::TTransactionDesc*) noexcept try {
  if (!connected_) return error_.fail(dbx::DBXERR_DRIVERERROR, kNotConnected);
  error_.clear();
  return run("COMMIT", "Failed to commit the transaction.");
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to commit: out of memory.");
}

dbx::SQLResult TKestrixConnection::rollback(const dbx::TTransactionDesc*) noexcept try {
  // Unlike commit, a rollback without a connection succeeds and does nothing.
  if (!connected_) return dbx::DBXERR_NONE;
  error_.clear();
  return run("ROLLBACK", "Failed to rollback the transaction.");
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to rollback: out of memory.");
}

std::string TKestrixConnection::currentDatabase() {
  std::string name;
  if (connected_ && firstValue(*session_, "SELECT DATABASE()", name)) {
    // The stored name is the fallback when not connected or when the query fails. It is replaced
    // only when the server's name differs by more than letter case, so "Sales" stays as set when
    // the server answers "sales".
    if (strcasecmp(name.c_str(), databaseName_.c_str()) != 0) databaseName_ = name;
  }
  return databaseName_;
}

bool TKestrixConnection::serverAutoCommit() {
  std::string v;
  // Auto-commit counts as on unless the server answers exactly "0", and a failed query also counts
  // as on.
  return !(firstValue(*session_, "SELECT @@AUTOCOMMIT", v) && v == "0");
}

dbx::TTransIsolationLevel TKestrixConnection::serverIsolation() {
  std::string v;
  // The replies are compared after the dash-to-blank change. Any other reply, SERIALIZABLE
  // included, and a failed query give xilCUSTOM.
  if (!firstValue(*session_, "SELECT @@tx_isolation", v)) return dbx::xilCUSTOM;
  if (sameLevelName(v, "READ UNCOMMITTED")) return dbx::xilDIRTYREAD;
  if (sameLevelName(v, "READ COMMITTED")) return dbx::xilREADCOMMITTED;
  if (sameLevelName(v, "REPEATABLE READ")) return dbx::xilREPEATABLEREAD;
  return dbx::xilCUSTOM;
}

void TKestrixConnection::setHostName(std::string_view value) {
  // "dbhost:3307" sets host "dbhost" and port 3307. A port text that portOf rejects, as in
  // "dbhost:abc", leaves port_ as it was, but the host is still cut at the colon.
  size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    if (auto port = portOf(value.substr(colon + 1))) port_ = *port;
    value = value.substr(0, colon);
  }
  hostName_ = value;
  session_->setHost(hostName_, port_);
}

dbx::SQLResult TKestrixConnection::SetOption(dbx::TSQLConnectionOption option,
                                             intptr_t value) noexcept {
  return setOptionFrame(error_, [&] { return setOption(option, value); });
}

// One case per row of the connection option table; long, but a straight read.
dbx::SQLResult TKestrixConnection::setOption(dbx::TSQLConnectionOption option, intptr_t value) {
  // The option value is a pointer-sized integer. Number options use its low 32 bits, and text
  // options read it through optionString.
  const auto v32 = static_cast<int32_t>(value);
  switch (option) {
    case dbx::eConnAutoCommit:
      autoCommit_ = v32 != 0;
      // Before connect the value is only stored, and connect applies it later. While connected the
      // statement runs at once, and autoCommit_ already holds the new value whatever the outcome.
      return connected_ ? applyAutoCommit(autoCommit_) : dbx::DBXERR_NONE;
    case dbx::eConnTxnIsoLevel: {
      auto level = static_cast<dbx::TTransIsolationLevel>(v32);
      isolation_ = level;
      return connected_ ? applyIsolation(level) : dbx::DBXERR_NONE;
    }
    case dbx::eConnBlobSize:
      blobSize_ = v32;
      return dbx::DBXERR_NONE;
    case dbx::eConnCallBack:
      callBack_ = v32;
      return dbx::DBXERR_NONE;
    case dbx::eConnCallBackInfo:
      callBackInfo_ = v32;
      return dbx::DBXERR_NONE;
    case dbx::eConnHostName:
      setHostName(optionString(value));
      return dbx::DBXERR_NONE;
    case dbx::eConnObjectQuoteChar: {
      std::string_view s = optionString(value);
      // Only the first character is kept, and an empty text means no quote character (0).
      quoteChar_ = s.empty() ? 0 : s.front();
      return dbx::DBXERR_NONE;
    }
    case dbx::eConnServerPort: {
      // A missing or invalid port text falls back to 3306, the standard MySQL port.
      port_ = portOf(optionString(value)).value_or(3306);
      session_->setHost(hostName_, port_);
      return dbx::DBXERR_NONE;
    }
    case dbx::eConnQualifiedName: {
      std::string_view s = optionString(value);
      // A leading dot is dropped, so ".orders" stores "orders" as the object name.
      if (s.starts_with('.')) s.remove_prefix(1);
      objectName_ = s;
      return dbx::DBXERR_NONE;
    }
    case dbx::eConnCatalogName:
      databaseName_ = optionString(value);
      // databaseName_ is updated even when the session cannot select the database.
      if (session_->setCatalog(databaseName_)) return dbx::DBXERR_NONE;
      return sessionFailure(error_, "Failed to select the database.", *session_);
    case dbx::eConnSchemaName:
      session_->setSchema(std::string(optionString(value)));
      break;
    case dbx::eConnObjectName:
      objectName_ = optionString(value);
      break;
    case dbx::eConnQuotedObjectName:
      objectName_ = unquotedObjectName(optionString(value), quoteChar_);
      break;
    case dbx::eConnCustomInfo:
      session_->setCustomInfo(optionString(value));
      break;
    case dbx::eConnTimeOut:
      session_->setTimeout(uint32_t(v32));
      break;
    case dbx::eConnBlockingMode:
    case dbx::eConnNativeHandle:
    case dbx::eConnServerVersion:
    case dbx::eConnDatabaseName:
    case dbx::eConnMaxActiveComm:
    case dbx::eConnRollbackRetain:
    case dbx::eConnSupportsTransaction:
    case dbx::eConnMultipleTransaction:
      // These options are refused without setting error_.
      return dbx::DBXERR_NOTSUPPORTED;
    default:
      return invalidOption(error_, "ISQLConnection.SetOption", int(option));
  }
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixConnection::GetOption(dbx::TSQLConnectionOption option, void* value,
                                             int16_t maxLength, int16_t* length) noexcept {
  return getOptionFrame(error_, value, [&] { return getOption(option, value, maxLength, length); });
}

// One case per row of the connection option table.
dbx::SQLResult TKestrixConnection::getOption(dbx::TSQLConnectionOption option, void* value,
                                             int16_t maxLength, int16_t* length) {
  switch (option) {
    case dbx::eConnAutoCommit:
      // While connected the value is read from the server; otherwise the stored setting is
      // reported.
      putBool(connected_ ? serverAutoCommit() : autoCommit_, value, length);
      break;
    case dbx::eConnBlockingMode:
      putBool(false, value, length);
      break;
    case dbx::eConnBlobSize:
      putInt32(blobSize_, value, length);
      break;
    case dbx::eConnTxnIsoLevel:
      putInt32(connected_ ? serverIsolation() : isolation_, value, length);
      break;
    case dbx::eConnNativeHandle:
      putPointer(nullptr, value, length);
      break;
    case dbx::eConnServerVersion:
      putString(session_->serverVersion(), value, maxLength, length);
      break;
    case dbx::eConnCallBack:
      putInt32(callBack_, value, length);
      break;
    case dbx::eConnHostName:
      putString(hostName_, value, maxLength, length);
      break;
    case dbx::eConnDatabaseName:
      putString(currentDatabase(), value, maxLength, length);
      break;
    case dbx::eConnCallBackInfo:
      putInt32(callBackInfo_, value, length);
      break;
    case dbx::eConnMaxActiveComm:
      putInt32(0, value, length);
      break;
    case dbx::eConnRollbackRetain:
      putBool(true, value, length);
      break;
    case dbx::eConnObjectQuoteChar:
      // Gives a one-character string, or an empty one when no quote character is set.
      putString(std::string(quoteChar_ ? 1 : 0, quoteChar_), value, maxLength, length);
      break;
    case dbx::eConnSupportsTransaction:
      putBool(true, value, length);
      break;
    case dbx::eConnMultipleTransaction:
      putBool(false, value, length);
      break;
    case dbx::eConnServerPort:
      // The port is reported as text, the same form in which the server-port option is set.
      putString(std::to_string(port_), value, maxLength, length);
      break;
    case dbx::eConnCatalogName:
      putString(databaseName_, value, maxLength, length);
      break;
    case dbx::eConnSchemaName:
      putString(session_->schema(), value, maxLength, length);
      break;
    case dbx::eConnObjectName:
      putString(objectName_, value, maxLength, length);
      break;
    case dbx::eConnQuotedObjectName:
      putString(quotedObjectName(objectName_, quoteChar_), value, maxLength, length);
      break;
    case dbx::eConnCustomInfo:
      putString(session_->customInfo(), value, maxLength, length);
      break;
    case dbx::eConnTimeOut:
      putInt32(int32_t(session_->timeout()), value, length);
      break;
    case dbx::eConnNoBackslashEscapes:
      // Always false before connect, whatever the session holds.
      putBool(connected_ && session_->noBackslashEscapes(), value, length);
      break;
    case dbx::eConnQualifiedName:
      return dbx::DBXERR_NOTSUPPORTED;
    default:
      return invalidOption(error_, "ISQLConnection.GetOption", int(option));
  }
  return dbx::DBXERR_NONE;
}

}  // namespace kestrix
