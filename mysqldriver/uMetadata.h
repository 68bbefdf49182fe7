// TKestrixMetaData: schema information of the connection's server (databases, tables,
// users, a table's columns and indices) through SHOW statements, each handed out as a
// read-only metadata cursor. One thread at a time; the connection must outlive it.
#pragma once

#include <string>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

class TKestrixConnection;

class TKestrixMetaData final : public TInterfaced<dbx::ISQLMetaData, dbx::InterfaceId::MetaData> {
 public:
  TKestrixMetaData(TKestrixConnection& connection, TVariant variant, bool clientIs41);

  dbx::SQLResult SetOption(dbx::TSQLMetaDataOption option, intptr_t value) noexcept override;
  dbx::SQLResult GetOption(dbx::TSQLMetaDataOption option, void* value, int16_t maxLength,
                           int16_t* length) noexcept override;
  dbx::SQLResult getObjectList(dbx::TSQLObjectType objectType,
                               dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getTables(const char* tableName, uint32_t tableType,
                           dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getProcedures(const char* procedureName, uint32_t procType,
                               dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getColumns(const char* tableName, const char* columnName, uint32_t colType,
                            dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getProcedureParams(const char* procName, const char* paramName,
                                    dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getIndices(const char* tableName, uint32_t indexType,
                            dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getErrorMessage(char* error) noexcept override { return error_.deliver(error); }
  dbx::SQLResult getErrorMessageLen(int16_t* length) noexcept override {
    return error_.length(length);
  }

 private:
  // Runs sql; on success result holds its rows (or is empty), on failure the error text
  // is "<prefix>(Error ..; Reason ..)" and the code 256.
  dbx::SQLResult query(const std::string& sql, std::unique_ptr<TBackendResult>& result,
                       const char* prefix = "Failed to query the server.");
  // The table argument, else the connection's object name; "" when neither is set.
  std::string tableOf(const char* tableName);
  dbx::SQLResult getOption(dbx::TSQLMetaDataOption option, void* value, int16_t maxLength,
                           int16_t* length);

  TKestrixConnection& connection_;
  TErrorText error_;
  std::string catalogName_, schemaName_;
  TVariant variant_;
  bool clientIs41_;
};

}  // namespace kestrix
