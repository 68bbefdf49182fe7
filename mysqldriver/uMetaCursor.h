// TKestrixMetaCursor: what the four metadata cursors (objects, tables, columns, indices)
// share: a fixed column layout over a wrapped SHOW result, the row walk with its filter
// and RECNO numbering, the read-only attributes and the getters' codes and texts.
// Each cursor supplies its values, sizes and filter. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

struct TMetaColumn {
  const char* name;
  uint16_t type;  // dbx::fldINT32, fldINT16 or fldZSTRING
};

class TKestrixMetaCursor : public TInterfaced<dbx::ISQLCursor, dbx::InterfaceId::Cursor> {
 public:
  // A value of the current row: text (strings) or number (integers); null for NULL.
  struct Value {
    bool null = true;
    std::string text;
    int32_t number = 0;
    static Value ofText(std::string t) { return {false, std::move(t), 0}; }
    static Value ofNumber(int32_t n) { return {false, {}, n}; }
  };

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

 protected:
  // result must not be null; catalog is the database the rows are reported under.
  TKestrixMetaCursor(std::unique_ptr<TBackendResult> result, std::string catalog,
                     std::span<const TMetaColumn> layout, TVariant variant, bool clientIs41);

  // Columns 4 and up of the layout; columns 1 to 3 (RECNO, CATALOG_NAME, SCHEMA_NAME)
  // are the same in every cursor.
  virtual Value value(uint16_t column) = 0;
  virtual uint32_t length(uint16_t column) = 0;
  virtual int16_t precision(uint16_t column) = 0;
  // Whether the current row is delivered.
  virtual bool accept() { return true; }

  // The first of names that result has no column for; "" when it has them all.
  static std::string firstMissingColumn(TBackendResult& result, std::span<const char* const> names);
  TBackendResult& result() { return *result_; }
  // Column index (0-based) of the wrapped result's current row as text; null for NULL.
  Value text(int index);
  // Buffer size of a wrapped result column (longest value + 1 for texts).
  uint32_t resultSize(int index);
  int16_t resultPrecision(int index);
  int32_t recno() const { return recno_; }
  // A text of `length` characters sized with its NUL.
  static uint32_t textSize(size_t length) { return uint32_t(length) + 1; }

 private:
  bool validColumn(uint16_t column);
  Value valueOf(uint16_t column);
  dbx::SQLResult invalidRequest(uint16_t column, const char* type);
  dbx::SQLResult getInteger(uint16_t column, void* value, bool* isBlank, bool shortValue);

  TErrorText error_;
  std::unique_ptr<TBackendResult> result_;
  int32_t recno_ = 0;
  bool beforeFirst_ = true;
  std::string catalog_;
  std::span<const TMetaColumn> layout_;
  TVariant variant_;
  bool clientIs41_;
};

}  // namespace kestrix
