// TKestrixCommand: one SQL text with "?" markers on a connection's session. Parameters
// are rendered as SQL literals when they are set (strings and bytes at execution, in the
// form the session's sql_mode reads) and put in place of the markers at execution; a
// result set comes back as a TKestrixCursor. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

class TKestrixConnection;

// One input parameter; text is its value as an SQL literal, fixed by setParameter, or
// for strings and bytes (quoteAtExecution) the value itself, quoted at execution.
struct TMySQLParameter {
  uint16_t logicalType = 0;
  uint16_t subType = 0;
  int32_t precision = 0;
  uint32_t length = 0;
  const void* buffer = nullptr;  // the caller's; never read after setParameter
  int16_t nullIndicator = -1;    // non-zero = SQL NULL
  std::string text;
  bool quoteAtExecution = false;
};

class TKestrixCommand final : public TInterfaced<dbx::ISQLCommand, dbx::InterfaceId::Command> {
 public:
  // connection must outlive the command.
  TKestrixCommand(TKestrixConnection& connection, TVariant variant, bool clientIs41);

  dbx::SQLResult SetOption(dbx::TSQLCommandOption option, intptr_t value) noexcept override;
  dbx::SQLResult GetOption(dbx::TSQLCommandOption option, void* value, int16_t maxLength,
                           int16_t* length) noexcept override;
  dbx::SQLResult setParameter(uint16_t parameterNumber, uint16_t childPosition,
                              dbx::STMTParamType paramType, uint16_t logicalType, uint16_t subType,
                              int32_t precision, int32_t scale, uint32_t length, const void* buffer,
                              int32_t nullIndicator) noexcept override;
  dbx::SQLResult getParameter(uint16_t parameterNumber, uint16_t childPosition, void* value,
                              int32_t length, int32_t* isBlank) noexcept override;
  dbx::SQLResult prepare(const char* sql, uint16_t paramCount) noexcept override;
  dbx::SQLResult execute(dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult executeImmediate(const char* sql, dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getNextCursor(dbx::ISQLCursor** cursor) noexcept override;
  dbx::SQLResult getRowsAffected(uint32_t* rows) noexcept override;
  dbx::SQLResult close() noexcept override;
  dbx::SQLResult getErrorMessage(char* error) noexcept override { return error_.deliver(error); }
  dbx::SQLResult getErrorMessageLen(int16_t* length) noexcept override {
    return error_.length(length);
  }

  // The statement execute would send (markers replaced) to a session whose sql_mode
  // does (noBackslashEscapes) or does not hold NO_BACKSLASH_ESCAPES; for tests and
  // diagnostics.
  std::string statement(bool noBackslashEscapes = false) const;

 private:
  dbx::SQLResult run(std::string_view sql, dbx::ISQLCursor** cursor);
  // The literal of a parameter value, or a failure code with the error text set.
  dbx::SQLResult render(uint16_t number, TMySQLParameter& p);
  dbx::SQLResult renderBcd(uint16_t number, const void* buffer, std::string& text);
  dbx::SQLResult setOption(dbx::TSQLCommandOption option, intptr_t value);
  dbx::SQLResult getOption(dbx::TSQLCommandOption option, void* value, int16_t maxLength,
                           int16_t* length);

  TErrorText error_;
  TKestrixConnection& connection_;
  std::string sql_;
  std::vector<TMySQLParameter> parameters_;
  std::string qualifiedName_, catalogName_, schemaName_, objectName_;
  TVariant variant_;
  bool clientIs41_;
};

}  // namespace kestrix
