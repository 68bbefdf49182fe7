// dbx::Connection: the connection component. It loads a driver library, obtains the
// driver and a driver connection, hands over the "Name=Value" parameters and
// connects. There is never a login prompt. One thread at a time; queries made on a
// connection (dbx::Query) must not be used from another thread either.
//
// Failures raise dbx::Error carrying the driver's own text (or the loader's text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library.h"
#include "ref.h"
#include "sqlintf.h"

namespace dbx {

class Query;

class Connection {
 public:
  // How far open() got; each step keeps its error text in errorString().
  enum class State {
    Closed,
    LibraryLoaded,
    EntryResolved,
    DriverReady,
    ConnectionReady,
    Connected
  };

  // Defaults are the MySQL row of the vendor table: "MySQLConnection", driver
  // "Kestrix", entry "getSQLDriverKestrix", library "kestrix.dll", vendor "notused.dll".
  Connection();
  // Closes (queries still attached are closed and detached first).
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setConnectionName(std::string v) { connectionName_ = std::move(v); }
  const std::string& connectionName() const { return connectionName_; }
  void setDriverName(std::string v) { driverName_ = std::move(v); }
  const std::string& driverName() const { return driverName_; }
  void setGetDriverFunc(std::string v) { getDriverFunc_ = std::move(v); }
  const std::string& getDriverFunc() const { return getDriverFunc_; }
  void setLibraryName(std::string v) { libraryName_ = std::move(v); }
  const std::string& libraryName() const { return libraryName_; }
  void setVendorLib(std::string v) { vendorLib_ = std::move(v); }
  const std::string& vendorLib() const { return vendorLib_; }
  bool loginPrompt() const { return false; }

  // The parameter list, one "Name=Value" line each. Read at open():
  //   HostName            -> eConnHostName (host or host:port), before connect
  //   "<driver> TransIsolation" = ReadCommitted|RepeatableRead|DirtyRead -> eConnTxnIsoLevel
  //   Custom String       -> eConnCustomInfo
  //   Connection Timeout  -> eConnTimeOut (seconds)
  //   DataBase, User_Name, Password -> the arguments of connect
  std::vector<std::string>& params() { return params_; }
  const std::vector<std::string>& params() const { return params_; }
  // Value of the first line whose name matches (ignoring case); "" when absent.
  std::string paramValue(std::string_view name) const;
  // Replaces the value of the named line, or appends "name=value".
  void setParam(std::string_view name, std::string_view value);

  // Loads, creates and connects; a connected connection is closed first. On failure
  // everything made so far is released again and Error is raised.
  void open();
  // Closes attached queries, then releases command, cursor, connection and driver in
  // that order and unloads the library. Never fails; safe to repeat.
  void close() noexcept;
  bool connected() const { return state_ == State::Connected; }
  State state() const { return state_; }
  // Text of the step that failed last ("" after a successful open).
  const std::string& errorString() const { return error_; }
  // The library file that was loaded (for messages).
  const std::string& libraryPath() const { return library_.path(); }

  // The driver connection, borrowed; nullptr when not connected.
  ISQLConnection* sqlConnection() const { return connected() ? connection_.get() : nullptr; }

  // Transactions on the session; Error when not connected or refused.
  void startTransaction(TTransIsolationLevel level = xilREADCOMMITTED);
  void commit();
  void rollback();
  // Whether the session's sql_mode holds NO_BACKSLASH_ESCAPES as the driver knows it
  // from the server's status flags, without a round trip; nullopt when not connected
  // or the driver cannot tell.
  std::optional<bool> noBackslashEscapes() const;
  // Runs one statement without parameters; a result set is discarded. Rows affected.
  uint32_t execute(std::string_view sql);

 private:
  friend class Query;
  void attach(Query* q) { queries_.push_back(q); }
  void detach(Query* q);
  void handOverParams();
  // Hands an option to the driver during open(); fails the open when the driver refuses.
  void setOption(TSQLConnectionOption option, intptr_t value);
  void setStringOption(TSQLConnectionOption option, const std::string& value);
  [[noreturn]] void failOpen(std::string text, SQLResult code);
  ISQLConnection& requireConnected() const;

  std::string connectionName_ = "MySQLConnection";
  std::string driverName_ = "Kestrix";
  std::string getDriverFunc_ = "getSQLDriverKestrix";
  std::string libraryName_ = "kestrix.dll";
  std::string vendorLib_ = "notused.dll";
  std::vector<std::string> params_;

  State state_ = State::Closed;
  std::string error_;
  DriverLibrary library_;
  Ref<ISQLDriver> driver_;
  Ref<ISQLConnection> connection_;
  std::vector<Query*> queries_;
};

}  // namespace dbx
