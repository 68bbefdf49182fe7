/*
 * Implements Connection: open() walks a fixed chain (load the library, resolve the entry by name,
 * create the driver, create the driver connection, hand over parameters, connect), moving state_
 * forward after each step. Any failing step goes through failOpen, which records the text,
 * releases everything and throws Error. Parameters are "Name=Value" lines found by their name
 * ignoring case. Attached queries are closed before the session is released; transactions and
 * execute need the Connected state and route the driver's result codes through check.
 */
#include "connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "error.h"
#include "query.h"
#include "sqlparams.h"

namespace dbx {

namespace {

// The position of the "=" of a "Name=Value" line named `name` (ignoring case), else npos.
size_t valueSeparator(std::string_view line, std::string_view name) {
  // Only the first "=" separates, so "Password=a=b" gives "a=b"; the whole text before it must
  // match, so "HostName =x" does not match "HostName".
  const size_t eq = line.find('=');
  return eq != std::string_view::npos && equalsIgnoringCase(line.substr(0, eq), name)
             ? eq
             : std::string_view::npos;
}

// The framework's spellings, including its historical "ReadCommited".
bool parseIsolation(std::string_view text, TTransIsolationLevel& level) {
  // Any other spelling returns false and leaves `level` as it was.
  if (equalsIgnoringCase(text, "readcommitted") || equalsIgnoringCase(text, "readcommited"))
    level = xilREADCOMMITTED;
  else if (equalsIgnoringCase(text, "repeatableread"))
    level = xilREPEATABLEREAD;
  else if (equalsIgnoringCase(text, "dirtyread"))
    level = xilDIRTYREAD;
  else
    return false;
  return true;
}

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  close();
  // Queries still in the list are left without a connection pointer, so none of them reaches back
  // into this object once it is gone.
  for (Query* q : queries_) q->connection_ = nullptr;
}

std::string Connection::paramValue(std::string_view name) const {
  // The first matching line wins; later duplicates are never read.
  for (const std::string& line : params_)
    if (size_t eq = valueSeparator(line, name); eq != std::string::npos) return line.substr(eq + 1);
  return {};
}

void Connection::setParam(std::string_view name, std::string_view value) {
  for (std::string& line : params_) {
    if (size_t eq = valueSeparator(line, name); eq != std::string::npos) {
      // The stored name keeps its own spelling: setParam("HostName", "b") turns "hostname=a" into
      // "hostname=b".
      line = line.substr(0, eq + 1) + std::string(value);
      return;
    }
  }
  params_.push_back(std::string(name) + "=" + std::string(value));
}

void Connection::failOpen(std::string text, SQLResult code) {
  // error_ is set before close(), which leaves it untouched, so errorString() still holds this
  // text afterwards.
  error_ = text;
  close();
  throw Error(std::move(text), code);
}

void Connection::open() {
  close();
  error_.clear();
  if (!library_.load(libraryName_)) failOpen(library_.errorString(), DBXERR_DRIVERERROR);
  state_ = State::LibraryLoaded;
  if (!library_.resolve(getDriverFunc_)) failOpen(library_.errorString(), DBXERR_DRIVERERROR);
  state_ = State::EntryResolved;
  // The entry gets the vendor library and an empty string and fills driver_ through its out
  // pointer.
  SQLResult rc = library_.entry()(vendorLib_.c_str(), "", driver_.out());
  // A driver may report success yet return nothing; rc is then 0, so DBXERR_DRIVERERROR is raised
  // instead.
  if (rc != DBXERR_NONE || !driver_)
    failOpen("The driver " + driverName_ + " could not be created by " + getDriverFunc_ +
                 " (code " + std::to_string(rc) + ")",
             rc ? rc : DBXERR_DRIVERERROR);
  state_ = State::DriverReady;
  rc = driver_->getSQLConnection(connection_.out());
  if (rc != DBXERR_NONE || !connection_)
    failOpen("The driver " + driverName_ + " could not create a connection (code " +
                 std::to_string(rc) + ")",
             rc ? rc : DBXERR_DRIVERERROR);
  state_ = State::ConnectionReady;
  // Parameters are handed over after the driver connection exists but before connect, since the
  // host has to be known when connecting.
  handOverParams();
  std::string database = paramValue("DataBase");
  std::string user = paramValue("User_Name");
  std::string password = paramValue("Password");
  rc = connection_->connect(database.c_str(), user.c_str(), password.c_str());
  if (rc != DBXERR_NONE) failOpen(takeErrorMessage(*connection_, rc), rc);
  state_ = State::Connected;
}

void Connection::setOption(TSQLConnectionOption option, intptr_t value) {
  SQLResult rc = connection_->SetOption(option, value);
  // A driver that does not know an option goes without it, as the framework allows.
  if (rc != DBXERR_NONE && rc != DBXERR_NOTSUPPORTED)
    failOpen(takeErrorMessage(*connection_, rc), rc);
}

void Connection::setStringOption(TSQLConnectionOption option, const std::string& value) {
  // The driver receives a pointer to the characters, so the string must stay alive for the whole
  // call, as the locals in handOverParams do.
  setOption(option, reinterpret_cast<intptr_t>(value.c_str()));
}

void Connection::handOverParams() {
  if (std::string host = paramValue("HostName"); !host.empty())
    setStringOption(eConnHostName, host);
  // With the default driver name the line read is "Kestrix TransIsolation".
  if (std::string iso = paramValue(driverName_ + " TransIsolation"); !iso.empty()) {
    TTransIsolationLevel level = xilREADCOMMITTED;
    if (!parseIsolation(iso, level))
      failOpen("Invalid transaction isolation \"" + iso + "\"", DBXERR_INVALIDTXNISOLEVEL);
    setOption(eConnTxnIsoLevel, level);
  }
  if (std::string custom = paramValue("Custom String"); !custom.empty())
    setStringOption(eConnCustomInfo, custom);
  if (std::string timeout = paramValue("Connection Timeout"); !timeout.empty()) {
    char* end = nullptr;
    // The whole text must be a base-10 number: "30" gives 30, while "30s" stops at 's' and "-5" is
    // negative, so both fail the open.
    long seconds = std::strtol(timeout.c_str(), &end, 10);
    if (*end != '\0' || seconds < 0 || seconds > INT32_MAX)
      failOpen("Invalid connection timeout \"" + timeout + "\"", DBXERR_INVALIDPARAM);
    setOption(eConnTimeOut, seconds);
  }
}

void Connection::close() noexcept {
  // Queries first: their commands and cursors use the session.
  for (Query* q : queries_) q->close();
  // Only a connected session is disconnected; earlier states just drop their references, and the
  // connection, driver and library are released in that order.
  if (connection_ && state_ == State::Connected) connection_->disconnect();
  connection_.reset();
  driver_.reset();
  library_.unload();
  state_ = State::Closed;
}

void Connection::detach(Query* q) { std::erase(queries_, q); }

ISQLConnection& Connection::requireConnected() const {
  if (!connected()) throw Error("Connection " + connectionName_ + " is not open");
  return *connection_;
}

void Connection::startTransaction(TTransIsolationLevel level) {
  ISQLConnection& c = requireConnected();
  TTransactionDesc desc;
  // Begin, commit and rollback all use ID 1, so they refer to the same single transaction per
  // connection.
  desc.transactionID = 1;
  desc.isolationLevel = level;
  check(c, c.beginTransaction(&desc));
}

void Connection::commit() {
  ISQLConnection& c = requireConnected();
  TTransactionDesc desc;
  desc.transactionID = 1;
  check(c, c.commit(&desc));
}

void Connection::rollback() {
  ISQLConnection& c = requireConnected();
  TTransactionDesc desc;
  desc.transactionID = 1;
  check(c, c.rollback(&desc));
}

std::optional<bool> Connection::noBackslashEscapes() const {
  if (!connected()) return std::nullopt;
  int16_t flag = 0;  // booleans come as int16_t -1 / 0
  int16_t length = 0;
  if (connection_->GetOption(eConnNoBackslashEscapes, &flag, sizeof flag, &length) != DBXERR_NONE) {
    return std::nullopt;
  }
  // The driver reports true as -1, so any non-zero flag counts as true.
  return flag != 0;
}

uint32_t Connection::execute(std::string_view sql) {
  ISQLConnection& c = requireConnected();
  Ref<ISQLCommand> command;
  // The command and any cursor are released when their Refs leave scope, which is how a result set
  // is discarded.
  check(c, c.getSQLCommand(command.out()));
  if (!command) throw Error("The driver returned no command");
  Ref<ISQLCursor> cursor;
  // Copied because a string_view need not end in NUL and the driver takes a C string.
  std::string text(sql);
  check(*command, command->executeImmediate(text.c_str(), cursor.out()));
  uint32_t rows = 0;
  check(*command, command->getRowsAffected(&rows));
  return rows;
}

}  // namespace dbx
