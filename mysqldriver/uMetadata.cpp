/*
 * Turns each metadata request into a SHOW or SELECT statement, runs it on the connection's session
 * through query, and hands the result to the matching cursor (objects, tables, columns or
 * indices), which takes ownership of it. Every listing method nulls the out-pointer and clears the
 * stored error before it builds its statement. A statement without a row set still succeeds, with
 * no cursor. The columns and indices results are checked for the columns their cursors read before
 * a cursor is made. Options are the stored catalog and schema names plus read-only facts taken
 * from the connection and the server at call time.
 */
#include "uMetadata.h"

#include "uColumns.h"
#include "uConnection.h"
#include "uIndices.h"
#include "uObjects.h"
#include "uTables.h"
#include "uTools.h"

namespace kestrix {
namespace {

// Shared by getObjectList's unsupported object types and by both procedure methods.
constexpr const char* kNotImplemented = "Feature not implemented.";

}  // namespace

TKestrixMetaData::TKestrixMetaData(TKestrixConnection& connection, TVariant variant,
                                   bool clientIs41)
    : connection_(connection), variant_(variant), clientIs41_(clientIs41) {}

dbx::SQLResult TKestrixMetaData::query(const std::string& sql,
                                       std::unique_ptr<TBackendResult>& result,
                                       const char* prefix) {
  // The session both runs sql and fills result, so result is only meaningful when this returns
  // success.
  TBackendSession& session = connection_.session();
  if (session.query(sql, result)) return dbx::DBXERR_NONE;
  // sessionFailure builds the error text from prefix and the session's own error; callers pass the
  // returned code straight up without touching error_ again.
  return sessionFailure(error_, prefix, session);
}

std::string TKestrixMetaData::tableOf(const char* tableName) {
  // An empty argument falls back to the connection's object name, so "" comes back only when both
  // are empty, which getColumns and getIndices then reject.
  std::string table(orEmpty(tableName));
  return table.empty() ? connection_.objectName() : table;
}

dbx::SQLResult TKestrixMetaData::getObjectList(dbx::TSQLObjectType objectType,
                                               dbx::ISQLCursor** cursor) noexcept try {
  // Checked before error_.clear(), so a call without an out-pointer leaves the previous error text
  // readable.
  if (!cursor) return dbx::DBXERR_INVALIDPARAM;
  *cursor = nullptr;
  // Cleared first so that getErrorMessage afterwards reports only this call's failure, or nothing.
  error_.clear();
  std::string sql;
  switch (objectType) {
    case dbx::eObjTypeDatabase:
      sql = "SHOW DATABASES";
      break;
    case dbx::eObjTypeTable:
      // The current database goes in as an identifier, so a backtick in its name is doubled rather
      // than ending it.
      sql = "SHOW TABLES FROM " + quoteIdentifier(connection_.currentDatabase());
      break;
    // Database names are case-sensitive on this platform: "MYSQL.USER" does not exist.
    case dbx::eObjTypeUser:
      // DISTINCT keeps one row per user name, as the same user can appear in several rows of
      // mysql.user.
      sql = "SELECT DISTINCT(USER) FROM mysql.user";
      break;
    default:
      // Any other object type fails here, before anything is sent to the server.
      return error_.fail(dbx::DBXERR_NOTSUPPORTED, kNotImplemented);
  }
  std::unique_ptr<TBackendResult> result;
  // A nonzero code means error_ is already filled by query, so it is only returned.
  if (dbx::SQLResult r = query(sql, result)) return r;
  // A statement with no row set leaves result empty; the call then succeeds with *cursor still
  // null, so callers must check the pointer.
  if (result) {
    *cursor = new TKestrixObjects(std::move(result), connection_.currentDatabase(), variant_,
                                  clientIs41_);
  }
  return dbx::DBXERR_NONE;
} catch (...) {
  // The cursor is assigned as the very last step, so after any exception here *cursor is still the
  // null set at the start.
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to list the objects: out of memory.");
}

dbx::SQLResult TKestrixMetaData::getTables(const char* tableName, uint32_t tableType,
                                           dbx::ISQLCursor** cursor) noexcept try {
  if (!cursor) return dbx::DBXERR_INVALIDPARAM;
  *cursor = nullptr;
  error_.clear();
  // Only the plain table bit is served: a mask without eSQLTable fails, while other bits set
  // beside it are ignored.
  if (!(tableType & dbx::eSQLTable)) {
    return error_.fail(dbx::DBXERR_NOTSUPPORTED, "Feature not implemented");
  }
  // An empty pattern lists every table of the current database; otherwise LIKE applies, so % and _
  // act as wildcards, and the escaping follows the session's noBackslashEscapes mode.
  std::string pattern(orEmpty(tableName));
  // The pattern is a string literal: escaped so that a quote in it cannot end it.
  std::string sql =
      pattern.empty()
          ? "SHOW TABLES"
          : "SHOW TABLES LIKE " + quoteBytes(pattern, connection_.session().noBackslashEscapes());
  std::unique_ptr<TBackendResult> result;
  if (dbx::SQLResult r = query(sql, result)) return r;
  if (result) {
    *cursor =
        new TKestrixTables(std::move(result), connection_.currentDatabase(), variant_, clientIs41_);
  }
  return dbx::DBXERR_NONE;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to list the tables: out of memory.");
}

dbx::SQLResult TKestrixMetaData::getColumns(const char* tableName, const char* columnName,
                                            uint32_t colType, dbx::ISQLCursor** cursor) noexcept
    try {
  if (!cursor) return dbx::DBXERR_INVALIDPARAM;
  *cursor = nullptr;
  error_.clear();
  // Any request that includes the row-version bit is refused, whatever other bits come with it.
  if (colType & dbx::eSQLRowVersion) {
    return error_.fail(dbx::DBXERR_DRIVERERROR, "RowVersion is not supported in MySQL.");
  }
  // Resolved once and passed on, so the statement and the cursor work with the same table name.
  std::string table = tableOf(tableName);
  if (table.empty()) {
    return error_.fail(dbx::DBXERR_DRIVERERROR, "Missing the table name to get the columns.");
  }
  std::string pattern(orEmpty(columnName));
  std::string sql = "SHOW FULL COLUMNS FROM " + table;
  if (!pattern.empty()) {
    // The column pattern is quoted the same way as the table pattern in getTables.
    sql += " LIKE " + quoteBytes(pattern, connection_.session().noBackslashEscapes());
  }
  std::unique_ptr<TBackendResult> result;
  if (dbx::SQLResult r = query(sql, result)) return r;
  // No row set: success without a cursor, as in the other listing methods.
  if (!result) return dbx::DBXERR_NONE;
  // Checked before a cursor exists, so a result lacking a column the cursor reads fails here with
  // that column's name in the text instead of yielding wrong rows later.
  if (std::string missing = TKestrixColumns::missingColumn(*result); !missing.empty()) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       "\"" + missing + "\" column is missing in the result table");
  }
  *cursor = new TKestrixColumns(std::move(result), connection_.currentDatabase(),
                                connection_.session(), table, colType, variant_, clientIs41_);
  // Unlike the other cursors, the columns cursor also receives the session, the resolved table and
  // colType.
  return dbx::DBXERR_NONE;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to list the columns: out of memory.");
}

dbx::SQLResult TKestrixMetaData::getIndices(const char* tableName, uint32_t indexType,
                                            dbx::ISQLCursor** cursor) noexcept try {
  if (!cursor) return dbx::DBXERR_INVALIDPARAM;
  *cursor = nullptr;
  error_.clear();
  std::string table = tableOf(tableName);
  if (table.empty()) {
    return error_.fail(dbx::DBXERR_DRIVERERROR, "Missing the table name to get the indices.");
  }
  std::unique_ptr<TBackendResult> result;
  // Uses its own prefix so that a failure reads as an index query failure rather than the generic
  // text.
  if (dbx::SQLResult r =
          query("SHOW INDEX FROM " + table, result, "Failed to query the server for indices.")) {
    return r;
  }
  if (!result) return dbx::DBXERR_NONE;
  // Same shape check as in getColumns, against the columns the indices cursor reads.
  if (std::string missing = TKestrixIndices::missingColumn(*result); !missing.empty()) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       "\"" + missing + "\" column is missing in the result table");
  }
  *cursor = new TKestrixIndices(std::move(result), connection_.currentDatabase(), indexType,
                                variant_, clientIs41_);
  return dbx::DBXERR_NONE;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to list the indices: out of memory.");
}

dbx::SQLResult TKestrixMetaData::getProcedures(const char*, uint32_t,
                                               dbx::ISQLCursor** cursor) noexcept {
  // The out-pointer is nulled when one is given; names and types are never looked at.
  if (cursor) *cursor = nullptr;
  return error_.fail(dbx::DBXERR_NOTSUPPORTED, kNotImplemented);
}

dbx::SQLResult TKestrixMetaData::getProcedureParams(const char*, const char*,
                                                    dbx::ISQLCursor** cursor) noexcept {
  if (cursor) *cursor = nullptr;
  return error_.fail(dbx::DBXERR_NOTSUPPORTED, kNotImplemented);
}

dbx::SQLResult TKestrixMetaData::SetOption(dbx::TSQLMetaDataOption option,
                                           intptr_t value) noexcept {
  // Only the catalog and schema names can be set; this class stores them for GetOption to read
  // back and does not use them when it builds its statements.
  return setOptionFrame(error_, [&] {
    switch (option) {
      case dbx::eMetaCatalogName:
        catalogName_ = optionString(value);
        return dbx::DBXERR_NONE;
      case dbx::eMetaSchemaName:
        schemaName_ = optionString(value);
        return dbx::DBXERR_NONE;
      default:
        return invalidOption(error_, "ISQLMetaData.SetOption", int(option));
    }
  });
}

dbx::SQLResult TKestrixMetaData::GetOption(dbx::TSQLMetaDataOption option, void* value,
                                           int16_t maxLength, int16_t* length) noexcept {
  // The frame runs getOption and turns its result or any failure into the returned code.
  return getOptionFrame(error_, value, [&] { return getOption(option, value, maxLength, length); });
}

dbx::SQLResult TKestrixMetaData::getOption(dbx::TSQLMetaDataOption option, void* value,
                                           int16_t maxLength, int16_t* length) {
  // Each answer is a stored option, state read live from the connection or session, or a fixed
  // figure; texts go through putString with maxLength, numbers and flags through putInt32 and
  // putBool.
  switch (option) {
    case dbx::eMetaCatalogName:
      putString(catalogName_, value, maxLength, length);
      break;
    case dbx::eMetaSchemaName:
      putString(schemaName_, value, maxLength, length);
      break;
    case dbx::eMetaDatabaseName:
      // Read at call time, so the answer follows any later change of the connection's current
      // database.
      putString(connection_.currentDatabase(), value, maxLength, length);
      break;
    case dbx::eMetaDatabaseVersion:
      putString(connection_.session().serverVersion(), value, maxLength, length);
      break;
    case dbx::eMetaTransactionIsoLevel:
      putInt32(connection_.isolationLevel(), value, length);
      break;
    case dbx::eMetaSupportsTransaction:
      putBool(true, value, length);
      break;
    case dbx::eMetaMaxObjectNameLength:
      // Fixed limits rather than values asked from the server; 64 is the server's identifier
      // length limit.
      putInt32(64, value, length);
      break;
    case dbx::eMetaMaxColumnsInTable:
    case dbx::eMetaMaxColumnsInSelect:
      putInt32(1000, value, length);
      break;
    case dbx::eMetaMaxRowSize:
    case dbx::eMetaMaxSQLLength:
      putInt32(65536, value, length);
      break;
    case dbx::eMetaObjectQuoteChar:
      putString("", value, maxLength, length);
      break;
    case dbx::eMetaSQLEscapeChar:
      putString("\\", value, maxLength, length);
      break;
    case dbx::eMetaProcSupportsCursor:
    case dbx::eMetaProcSupportsCursors:
    case dbx::eMetaSupportsTransactions:
      putBool(false, value, length);
      break;
    default:
      return invalidOption(error_, "ISQLConnection.GetOption", int(option));
  }
  return dbx::DBXERR_NONE;
}

}  // namespace kestrix
