// TKestrixCursor: reads one complete result set row by row and hands out its values in
// the framework's binary forms, describing each column by the type and size tables.
// It owns the result set and outlives the command that made it. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

class TKestrixCursor final : public TInterfaced<dbx::ISQLCursor, dbx::InterfaceId::Cursor> {
 public:
  // result must not be null.
  TKestrixCursor(std::unique_ptr<TBackendResult> result, TVariant variant, bool clientIs41);

  dbx::SQLResult SetOption(dbx::TSQLCursorOption option, intptr_t value) noexcept override;
  dbx::SQLResult GetOption(dbx::TSQLCursorOption option, void* value, int16_t maxLength,
                           int16_t* length) noexcept override;
  dbx::SQLResult getErrorMessage(char* error) noexcept override { return error_.deliver(error); }
  dbx::SQLResult getErrorMessageLen(int16_t* length) noexcept override {
    return error_.length(length);
  }
  dbx::SQLResult getColumnCount(uint16_t* columns) noexcept override;
  dbx::SQLResult getColumnNameLength(uint16_t column, uint16_t* length) noexcept override;
  dbx::SQLResult getColumnName(uint16_t column, char* name) noexcept override;
  dbx::SQLResult getColumnType(uint16_t column, uint16_t* type,
                               uint16_t* subType) noexcept override;
  dbx::SQLResult getColumnLength(uint16_t column, uint32_t* length) noexcept override;
  dbx::SQLResult getColumnPrecision(uint16_t column, int16_t* precision) noexcept override;
  dbx::SQLResult getColumnScale(uint16_t column, int16_t* scale) noexcept override;
  dbx::SQLResult isNullable(uint16_t column, bool* nullable) noexcept override;
  dbx::SQLResult isAutoIncrement(uint16_t column, bool* autoIncrement) noexcept override;
  dbx::SQLResult isReadOnly(uint16_t column, bool* readOnly) noexcept override;
  dbx::SQLResult isSearchable(uint16_t column, bool* searchable) noexcept override;
  dbx::SQLResult isBlobSizeExact(uint16_t column, bool* exact) noexcept override;
  dbx::SQLResult next() noexcept override;
  dbx::SQLResult getString(uint16_t column, char* value, bool* isBlank) noexcept override;
  dbx::SQLResult getShort(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getLong(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getDouble(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getBcd(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getTimeStamp(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getTime(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getDate(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getBytes(uint16_t column, void* value, bool* isBlank) noexcept override;
  dbx::SQLResult getBlobSize(uint16_t column, uint32_t* length, bool* isBlank) noexcept override;
  dbx::SQLResult getBlob(uint16_t column, void* value, bool* isBlank,
                         uint32_t length) noexcept override;

 private:
  // The column's description, or nullptr with the invalid-column text set.
  const dm::TMysqlField* field(uint16_t column);
  // Common start of the value getters: 0 with the value (nullptr for NULL) in text,
  // or a failure code with the text set.
  dbx::SQLResult value(uint16_t column, const void* buffer, const char*& text, uint32_t& size);
  dbx::SQLResult badValueRequest(uint16_t column, const void* buffer);
  dbx::SQLResult notConvertible(uint16_t column, const char* text, uint32_t size, const char* what,
                                dbx::SQLResult code);
  template <class F>
  dbx::SQLResult attribute(uint16_t column, bool* out, F&& test);

  TErrorText error_;
  std::unique_ptr<TBackendResult> result_;
  std::vector<const dm::TMysqlField*> fields_;  // the result's descriptions, read once
  // The current row's values as the result gave them, looked up once per row and
  // column: a caller reading a value's size and then its text asks the result once.
  struct Slot {
    const char* text = nullptr;
    uint32_t size = 0;
    uint64_t row = 0;  // the rowNumber_ the slot was read at; 0: never
  };
  std::vector<Slot> slots_;
  uint64_t rowNumber_ = 1;  // counts next() calls; outdates every slot
  bool beforeFirst_ = true;
  TVariant variant_;
  bool clientIs41_;
};

}  // namespace kestrix
