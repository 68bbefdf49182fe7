// TKestrixConnection: one session with a MySQL server through the variant's back end:
// connect and disconnect, the connection options, transactions, and the factory of
// commands (and metadata objects). One thread at a time; commands and metadata objects
// keep a plain pointer to it, so the framework releases them first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

class TKestrixDriver;

class TKestrixConnection final
    : public TInterfaced<dbx::ISQLConnection, dbx::InterfaceId::Connection> {
 public:
  // driver must outlive the connection (it is not reference counted by it).
  TKestrixConnection(TKestrixDriver& driver, TVariant variant);
  ~TKestrixConnection() override;

  dbx::SQLResult connect(const char* serverName, const char* userName,
                         const char* password) noexcept override;
  dbx::SQLResult disconnect() noexcept override;
  dbx::SQLResult getSQLCommand(dbx::ISQLCommand** command) noexcept override;
  dbx::SQLResult getSQLMetaData(dbx::ISQLMetaData** metaData) noexcept override;
  dbx::SQLResult SetOption(dbx::TSQLConnectionOption option, intptr_t value) noexcept override;
  dbx::SQLResult GetOption(dbx::TSQLConnectionOption option, void* value, int16_t maxLength,
                           int16_t* length) noexcept override;
  dbx::SQLResult beginTransaction(const dbx::TTransactionDesc* desc) noexcept override;
  dbx::SQLResult commit(const dbx::TTransactionDesc* desc) noexcept override;
  dbx::SQLResult rollback(const dbx::TTransactionDesc* desc) noexcept override;
  dbx::SQLResult getErrorMessage(char* error) noexcept override { return error_.deliver(error); }
  dbx::SQLResult getErrorMessageLen(int16_t* length) noexcept override {
    return error_.length(length);
  }

  // For the objects made from this connection.
  TBackendSession& session() { return *session_; }
  TVariant variant() const { return variant_; }
  bool connected() const { return connected_; }
  char quoteChar() const { return quoteChar_; }
  const std::string& objectName() const { return objectName_; }
  dbx::TTransIsolationLevel isolationLevel() const { return isolation_; }
  // The current database: asked of the server while connected (and remembered when it
  // differs ignoring case), else the stored name.
  std::string currentDatabase();

 private:
  template <class Object, class Interface>
  dbx::SQLResult makeChild(Interface** out, const char* what);
  dbx::SQLResult setOption(dbx::TSQLConnectionOption option, intptr_t value);
  dbx::SQLResult getOption(dbx::TSQLConnectionOption option, void* value, int16_t maxLength,
                           int16_t* length);
  dbx::SQLResult applyAutoCommit(bool on);
  dbx::SQLResult applyIsolation(dbx::TTransIsolationLevel level);
  // Runs a statement, frees any result; on failure sets the text "<prefix>(Error ..)".
  dbx::SQLResult run(const char* sql, const char* failurePrefix);
  void setHostName(std::string_view value);
  bool serverAutoCommit();
  dbx::TTransIsolationLevel serverIsolation();
  void closeSession();
  // Hands the applied autocommit and isolation statements to the back end.
  void rememberSessionInit();

  TKestrixDriver& driver_;
  std::unique_ptr<TBackendSession> session_;  // the direct variant's wire client inside
  TErrorText error_;
  int32_t blobSize_ = 0, callBack_ = 0, callBackInfo_ = 0;
  char quoteChar_ = 0;
  std::string objectName_;
  bool autoCommit_ = true;
  dbx::TTransIsolationLevel isolation_ = dbx::xilREADCOMMITTED;
  TVariant variant_;
  bool connected_ = false;
  std::string databaseName_;
  bool clientIs41_ = true;
  std::string hostName_ = "localhost";
  uint32_t port_ = 3306;
};

}  // namespace kestrix
