/*
 * A read-only metadata cursor over one backend result, exposing a fixed column layout whose first
 * three columns are built here (a record number, the catalog, and an always-null schema) and whose
 * later columns come from value(column). The layout is held as a span, so the table it views must
 * outlive the cursor. The caller steps with next(), which skips rows that accept() rejects, before
 * reading any row; the first call keeps the row the constructor fetched. Every method that
 * succeeds clears error_, and every failing one leaves its text there; typed getters serve only
 * string and integer columns.
 */
#include "uMetaCursor.h"

#include <algorithm>
#include <cstring>

#include "uTools.h"

namespace kestrix {

TKestrixMetaCursor::TKestrixMetaCursor(std::unique_ptr<TBackendResult> result, std::string catalog,
                                       std::span<const TMetaColumn> layout, TVariant variant,
                                       bool clientIs41)
    : result_(std::move(result)),
      catalog_(std::move(catalog)),
      layout_(layout),
      variant_(variant),
      clientIs41_(clientIs41) {
  // Positions the result on its first row, so the first next() only has to check it rather than
  // advance.
  result_->first();
}

// Gives the first of names the result lacks, matched by fieldIndex with its second argument false,
// or an empty string when all are present.
std::string TKestrixMetaCursor::firstMissingColumn(TBackendResult& result,
                                                   std::span<const char* const> names) {
  for (const char* name : names) {
    if (result.fieldIndex(name, false) < 0) return name;
  }
  return {};
}

// Columns are 1-based: with a layout of 5 entries, 1 to 5 pass, and 0 or 6 fail and record the
// message.
bool TKestrixMetaCursor::validColumn(uint16_t column) {
  if (column >= 1 && column <= layout_.size()) return true;
  error_.set(formatText("Invalid field index: \"%d\"", int(column)));
  return false;
}

// A negative index, meaning a column the result lacks, gives a null Value. The text is copied with
// the library's length rather than up to a NUL, so a value holding a NUL byte keeps its full
// length.
TKestrixMetaCursor::Value TKestrixMetaCursor::text(int index) {
  Value v;
  if (index < 0) return v;
  const char* t = result_->value(uint32_t(index));
  if (t) {
    v.null = false;
    v.text.assign(t, result_->length(uint32_t(index)));
  }
  return v;
}

// Without a field descriptor the size falls back to 1, the same as the always-null schema column.
uint32_t TKestrixMetaCursor::resultSize(int index) {
  const dm::TMysqlField* f = index < 0 ? nullptr : result_->field(uint32_t(index));
  return f ? columnSize(f->type, f->maxLength) : 1;
}

int16_t TKestrixMetaCursor::resultPrecision(int index) {
  const dm::TMysqlField* f = index < 0 ? nullptr : result_->field(uint32_t(index));
  return f ? columnPrecision(declaredChars(f->length, f->charsetnr)) : 1;
}

// Columns 1 to 3 never reach the result.
TKestrixMetaCursor::Value TKestrixMetaCursor::valueOf(uint16_t column) {
  switch (column) {
    case 1:
      return Value::ofNumber(recno_);
    case 2:
      return Value::ofText(catalog_);
    case 3:
      return {};  // SCHEMA_NAME: MySQL has none
    default:
      return value(column);
  }
}

dbx::SQLResult TKestrixMetaCursor::SetOption(dbx::TSQLCursorOption, intptr_t) noexcept {
  return error_.fail(dbx::DBXERR_NOTSUPPORTED, "All metadata cursor properties are read-only.");
}

dbx::SQLResult TKestrixMetaCursor::GetOption(dbx::TSQLCursorOption option, void*, int16_t,
                                             int16_t*) noexcept try {
  return invalidOption(error_, "ISQLCursor.GetOption", int(option));
} catch (...) {
  return dbx::DBXERR_NOTSUPPORTED;
}

// A null out pointer is an invalid parameter here, whereas the per-column getters below skip a
// null out pointer and still succeed.
dbx::SQLResult TKestrixMetaCursor::getColumnCount(uint16_t* columns) noexcept {
  if (!columns) return dbx::DBXERR_INVALIDPARAM;
  *columns = uint16_t(layout_.size());
  error_.clear();
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixMetaCursor::getColumnNameLength(uint16_t column, uint16_t* length) noexcept
    try {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  if (length) *length = uint16_t(std::strlen(layout_[column - 1].name));
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::getColumnName(uint16_t column, char* name) noexcept try {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  if (!name) return dbx::DBXERR_INVALIDPARAM;
  std::strcpy(name, layout_[column - 1].name);
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::getColumnType(uint16_t column, uint16_t* type,
                                                 uint16_t* subType) noexcept try {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  if (type) *type = layout_[column - 1].type;
  if (subType) *subType = dbx::fldstNONE;
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::getColumnLength(uint16_t column, uint32_t* length) noexcept try {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  // Column 1 is the int32 record number that getInteger copies, hence 4 bytes; column 3 is always
  // null and needs only room for the terminator.
  uint32_t n = column == 1   ? 4
               : column == 2 ? textSize(catalog_.size())
               : column == 3 ? 1
                             : this->length(column);
  if (length) *length = n;
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::getColumnPrecision(uint16_t column, int16_t* precision) noexcept
    try {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  // Columns 1 and 3 report precision 1; only column 2 derives its precision from the catalog text.
  int16_t n = column == 2   ? columnPrecision(uint32_t(catalog_.size()))
              : column <= 3 ? 1
                            : this->precision(column);
  if (precision) *precision = n;
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// There are no decimal columns, so the scale is always 0.
dbx::SQLResult TKestrixMetaCursor::getColumnScale(uint16_t column, int16_t* scale) noexcept {
  if (!validColumn(column)) return dbx::DBXERR_DRIVERERROR;
  if (scale) *scale = 0;
  error_.clear();
  return dbx::DBXERR_NONE;
}

namespace {
// Stores value only when the caller gave somewhere to put it, and always succeeds.
dbx::SQLResult flag(bool* out, bool value) {
  if (out) *out = value;
  return dbx::DBXERR_NONE;
}
}  // namespace

dbx::SQLResult TKestrixMetaCursor::isNullable(uint16_t column, bool* nullable) noexcept {
  return validColumn(column) ? (error_.clear(), flag(nullable, false)) : dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::isAutoIncrement(uint16_t column, bool* autoIncrement) noexcept {
  return validColumn(column) ? (error_.clear(), flag(autoIncrement, false))
                             : dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::isReadOnly(uint16_t column, bool* readOnly) noexcept {
  return validColumn(column) ? (error_.clear(), flag(readOnly, true)) : dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::isSearchable(uint16_t column, bool* searchable) noexcept {
  return validColumn(column) ? (error_.clear(), flag(searchable, true)) : dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::isBlobSizeExact(uint16_t column, bool* exact) noexcept {
  return validColumn(column) ? (error_.clear(), flag(exact, true)) : dbx::DBXERR_DRIVERERROR;
}

// error_ is cleared first, so an EOF leaves no stale message behind.
dbx::SQLResult TKestrixMetaCursor::next() noexcept try {
  error_.clear();
  // The first call does not advance, because the constructor already fetched row 0; an empty
  // result ends here.
  if (beforeFirst_) {
    beforeFirst_ = false;
    if (result_->rowCount() == 0) return dbx::DBXERR_EOF;
  } else if (!result_->eof()) {
    result_->next();
  }
  while (!result_->eof() && !accept()) result_->next();
  if (result_->eof()) return dbx::DBXERR_EOF;
  ++recno_;  // filtered rows take no number
  return dbx::DBXERR_NONE;
} catch (...) {
  // Only an exception can reach this handler, and the message assumes it came from an allocation.
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to read the next row: out of memory.");
}

dbx::SQLResult TKestrixMetaCursor::getString(uint16_t column, char* value, bool* isBlank) noexcept
    try {
  if (!value) return dbx::DBXERR_INVALIDPARAM;
  // Only columns the layout declares as fldZSTRING are read as text; numeric columns must go
  // through getShort or getLong.
  if (column < 1 || column > layout_.size() || layout_[column - 1].type != dbx::fldZSTRING) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       formatText("Field with index \"%d\" not found. (Fields count = \"%d\")",
                                  int(column), int(result_->fieldCount())));
  }
  Value v = valueOf(column);
  if (isBlank) *isBlank = v.null;
  // Never past the size getColumnLength declared: a server may send any text where
  // a short one is expected (a long Collation, a text in a column declared numeric).
  const uint32_t room = column == 2 ? textSize(catalog_.size()) : column == 3 ? 1 : length(column);
  // One byte is kept for the terminator. With room 4 and the text utf8mb4_general_ci, only utf and
  // a NUL are written; with room 0, only the NUL.
  const size_t n = std::min<size_t>(v.text.size(), room ? room - 1 : 0);
  std::memcpy(value, v.text.data(), n);
  value[n] = '\0';
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// Shared by getShort and getLong; any layout column that is not fldZSTRING may be read as an
// integer.
dbx::SQLResult TKestrixMetaCursor::getInteger(uint16_t column, void* value, bool* isBlank,
                                              bool shortValue) {
  if (!value) return dbx::DBXERR_INVALIDPARAM;
  if (column < 1 || column > layout_.size() || layout_[column - 1].type == dbx::fldZSTRING) {
    return invalidRequest(column, "Short");
  }
  Value v = valueOf(column);
  if (isBlank) *isBlank = v.null;
  // A null value is written as 0, with isBlank telling it apart from a real 0.
  const int32_t n = v.null ? 0 : v.number;
  if (shortValue) {
    // The narrowing keeps the low 16 bits, so 70000 becomes 4464.
    int16_t s = int16_t(n);
    // memcpy writes through the untyped pointer without assuming it is aligned.
    std::memcpy(value, &s, sizeof s);
  } else {
    std::memcpy(value, &n, sizeof n);
  }
  error_.clear();
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixMetaCursor::getShort(uint16_t column, void* value, bool* isBlank) noexcept
    try {
  return getInteger(column, value, isBlank, true);
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixMetaCursor::getLong(uint16_t column, void* value, bool* isBlank) noexcept
    try {
  return getInteger(column, value, isBlank, false);
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// Building the message allocates, so a throw is turned into a plain driver error.
dbx::SQLResult TKestrixMetaCursor::invalidRequest(uint16_t column, const char* type) try {
  return invalidValueRequest(error_, type, int(column));
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// No metadata column has a floating, BCD, date, time, byte or blob type, so these getters always
// fail unless value is null, which is reported as an invalid parameter first.
dbx::SQLResult TKestrixMetaCursor::getDouble(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "Double") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getBcd(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "BCD") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getTimeStamp(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "TimeStamp") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getTime(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "Time") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getDate(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "Date") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getBytes(uint16_t column, void* value, bool*) noexcept {
  return value ? invalidRequest(column, "Bytes") : dbx::DBXERR_INVALIDPARAM;
}

dbx::SQLResult TKestrixMetaCursor::getBlob(uint16_t column, void* value, bool*, uint32_t) noexcept {
  return value ? invalidRequest(column, "Blob") : dbx::DBXERR_INVALIDPARAM;
}

// Always fails, since no column is a blob.
dbx::SQLResult TKestrixMetaCursor::getBlobSize(uint16_t column, uint32_t* length, bool*) noexcept
    try {
  if (!length) return dbx::DBXERR_INVALIDPARAM;
  return error_.fail(dbx::DBXERR_DRIVERERROR,
                     formatText("Invalid value (size) request. (Fields type \"%s\" Column number "
                                "= \"%d\")",
                                "Blob", int(column)));
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

}  // namespace kestrix
