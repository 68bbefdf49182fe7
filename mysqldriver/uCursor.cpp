/*
 * Implements TKestrixCursor over a result set whose values arrive as text. The constructor copies
 * the column descriptions and puts the result on its first row. next() counts rows, and every
 * typed getter starts with value(), which fetches a column's text and length from the result at
 * most once per row and keeps them in slots_. Each getter then turns that text into the
 * framework's binary form in the caller's buffer, and a NULL value is reported through isBlank
 * together with a zeroed value. Columns are 1-based throughout; failures set error_ text and
 * successes clear it.
 */
#include "uCursor.h"

#include <cstring>

#include "uTools.h"

namespace kestrix {
namespace {

// Callers may pass a null isBlank when they do not want the flag.
void setBlank(bool* isBlank, bool blank) {
  if (isBlank) *isBlank = blank;
}

// Copies the bytes of v into an untyped caller buffer, so a buffer with no alignment guarantee can
// still receive an int16_t, a double or a struct.
template <class T>
void write(void* buffer, const T& v) {
  std::memcpy(buffer, &v, sizeof v);
}

}  // namespace

// The field pointers are read once here, and first() puts the result on its first row, so the
// first next() only has to report whether any row exists.
TKestrixCursor::TKestrixCursor(std::unique_ptr<TBackendResult> result, TVariant variant,
                               bool clientIs41)
    : result_(std::move(result)), variant_(variant), clientIs41_(clientIs41) {
  const uint32_t count = result_->fieldCount();
  fields_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) fields_.push_back(result_->field(i));
  slots_.resize(count);
  result_->first();
}

// Maps a 1-based column to its description, and 0 or anything past the count gives nullptr. For
// example, with 3 fields, column 4 sets the text Field with index "4" not found. (Fields count =
// "3").
const dm::TMysqlField* TKestrixCursor::field(uint16_t column) {
  const size_t count = fields_.size();
  const dm::TMysqlField* f = (column >= 1 && column <= count) ? fields_[column - 1u] : nullptr;
  if (!f) {
    error_.set(formatText("Field with index \"%d\" not found. (Fields count = \"%d\")", int(column),
                          int(count)));
  }
  return f;
}

// Every cursor option is refused with DBXERR_NOTSUPPORTED and an explanatory text.
dbx::SQLResult TKestrixCursor::SetOption(dbx::TSQLCursorOption, intptr_t) noexcept {
  return error_.fail(dbx::DBXERR_NOTSUPPORTED, "All cursor properties are read-only.");
}

dbx::SQLResult TKestrixCursor::GetOption(dbx::TSQLCursorOption option, void*, int16_t,
                                         int16_t*) noexcept try {
  return invalidOption(error_, "ISQLCursor.GetOption", int(option));
} catch (...) {
  return dbx::DBXERR_NOTSUPPORTED;
}

dbx::SQLResult TKestrixCursor::getColumnCount(uint16_t* columns) noexcept {
  if (!columns) return dbx::DBXERR_INVALIDPARAM;
  *columns = uint16_t(fields_.size());
  error_.clear();
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCursor::getColumnNameLength(uint16_t column, uint16_t* length) noexcept try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  if (!length) return dbx::DBXERR_INVALIDPARAM;
  *length = uint16_t(std::min<size_t>(f->name.size(), UINT16_MAX));
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// name must hold the clipped length from getColumnNameLength plus the terminating NUL.
dbx::SQLResult TKestrixCursor::getColumnName(uint16_t column, char* name) noexcept try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  if (!name) return dbx::DBXERR_INVALIDPARAM;
  size_t n = std::min<size_t>(f->name.size(), UINT16_MAX);
  std::memcpy(name, f->name.data(), n);
  name[n] = '\0';
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getColumnType(uint16_t column, uint16_t* type,
                                             uint16_t* subType) noexcept try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  // mapColumnType picks the logical type and the subtype from the server's type code and flags,
  // and either output may be null.
  ColumnType t = mapColumnType(f->type, f->flags);
  if (type) *type = t.logical;
  if (subType) *subType = t.sub;
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getColumnLength(uint16_t column, uint32_t* length) noexcept try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  if (length) *length = columnSize(f->type, f->maxLength);
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getColumnPrecision(uint16_t column, int16_t* precision) noexcept
    try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  // declaredChars turns the declared length and the column's character set into a character count
  // before columnPrecision converts it.
  if (precision) *precision = columnPrecision(declaredChars(f->length, f->charsetnr));
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getColumnScale(uint16_t column, int16_t* scale) noexcept try {
  const dm::TMysqlField* f = field(column);
  if (!f) return dbx::DBXERR_DRIVERERROR;
  if (scale) *scale = columnScale(f->decimals);
  error_.clear();
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

// Shared body of the boolean column properties: it finds the column, applies test to its
// description and stores the answer when out is non-null. A bad column yields DBXERR_DRIVERERROR
// with the text set by field().
template <class F>
dbx::SQLResult TKestrixCursor::attribute(uint16_t column, bool* out, F&& test) {
  try {
    const dm::TMysqlField* f = field(column);
    if (!f) return dbx::DBXERR_DRIVERERROR;
    if (out) *out = test(*f);
    error_.clear();
    return dbx::DBXERR_NONE;
  } catch (...) {
    return dbx::DBXERR_DRIVERERROR;
  }
}

dbx::SQLResult TKestrixCursor::isNullable(uint16_t column, bool* nullable) noexcept {
  // A column is nullable unless the server marked it NOT NULL.
  return attribute(column, nullable, [](const auto& f) { return !(f.flags & kNotNullFlag); });
}

dbx::SQLResult TKestrixCursor::isAutoIncrement(uint16_t column, bool* autoIncrement) noexcept {
  return attribute(column, autoIncrement,
                   [](const auto& f) { return (f.flags & kAutoIncrementFlag) != 0; });
}

// Every column is reported as writable.
dbx::SQLResult TKestrixCursor::isReadOnly(uint16_t column, bool* readOnly) noexcept {
  return attribute(column, readOnly, [](const auto&) { return false; });
}

dbx::SQLResult TKestrixCursor::isSearchable(uint16_t column, bool* searchable) noexcept {
  return attribute(column, searchable,
                   [](const auto& f) { return columnSearchable(f.type, f.flags); });
}

dbx::SQLResult TKestrixCursor::isBlobSizeExact(uint16_t column, bool* exact) noexcept {
  return attribute(column, exact, [](const auto&) { return true; });
}

// rowNumber_ grows on every call, even at the end, so each slot filled for the previous row
// becomes outdated. The first call stays on the row chosen in the constructor and reports
// DBXERR_EOF only for an empty result. Later calls advance while the result is not at its end.
dbx::SQLResult TKestrixCursor::next() noexcept {
  error_.clear();
  ++rowNumber_;
  if (beforeFirst_) {
    beforeFirst_ = false;
    return result_->rowCount() == 0 ? dbx::DBXERR_EOF : dbx::DBXERR_NONE;
  }
  if (!result_->eof()) result_->next();
  return result_->eof() ? dbx::DBXERR_EOF : dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCursor::value(uint16_t column, const void* buffer, const char*& text,
                                     uint32_t& size) {
  // Column 0 wraps around to beyond every column, so one comparison checks both ends.
  const size_t index = size_t(column) - 1u;
  if (index >= slots_.size() || !buffer) return badValueRequest(column, buffer);
  Slot& slot = slots_[index];
  // The slot is refreshed only when it was last read under a different rowNumber_, so getBlobSize
  // followed by getBlob on the same row asks the result once. A NULL value keeps text as nullptr
  // and size as 0.
  if (slot.row != rowNumber_) {
    slot.text = result_->value(uint32_t(index));
    slot.size = slot.text ? result_->length(uint32_t(index)) : 0;
    slot.row = rowNumber_;
  }
  text = slot.text;
  size = slot.size;
  error_.clear();
  return dbx::DBXERR_NONE;
}

// The column is checked again first, so an out-of-range column gets the text from field(). Only an
// in-range column with a null buffer gets the missing-buffer text.
dbx::SQLResult TKestrixCursor::badValueRequest(uint16_t column, const void* buffer) {
  if (!field(column)) return dbx::DBXERR_DRIVERERROR;
  if (!buffer) {
    return error_.fail(dbx::DBXERR_INVALIDPARAM,
                       formatText("No value buffer for column \"%d\".", int(column)));
  }
  return dbx::DBXERR_DRIVERERROR;  // not reached: value() calls it only for one of the two
}

dbx::SQLResult TKestrixCursor::notConvertible(uint16_t column, const char* text, uint32_t size,
                                              const char* what, dbx::SQLResult code) {
  // At most 64 bytes of the value are quoted, so a long value cannot swell the message.
  std::string shown(text, std::min<uint32_t>(size, 64));
  return error_.fail(code, formatText("Value \"%s\" of column \"%d\" is not %s.", shown.c_str(),
                                      int(column), what));
}

dbx::SQLResult TKestrixCursor::getString(uint16_t column, char* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  // String columns are declared as long as their longest value (plus the NUL), so a
  // buffer of the declared size always holds the copy.
  if (text) std::memcpy(value, text, size);
  // For NULL, size is 0, so value becomes the empty string.
  value[size] = '\0';
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getShort(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  // The buffer is zeroed before parsing, so NULL and a failed conversion both leave 0 in it.
  write(value, int16_t(0));
  if (!text) return dbx::DBXERR_NONE;
  auto n = parseInteger(std::string_view(text, size));
  if (!n) return notConvertible(column, text, size, "a number", dbx::DBXERR_INVALIDXLATION);
  // For example, "70000" keeps 70000 - 65536 = 4464, and "-1" stays -1 through the unsigned casts.
  write(value, int16_t(uint16_t(uint64_t(*n))));  // the low 16 bits, as the type says
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getLong(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  write(value, int32_t(0));
  if (!text) return dbx::DBXERR_NONE;
  auto n = parseInteger(std::string_view(text, size));
  if (!n) return notConvertible(column, text, size, "a number", dbx::DBXERR_INVALIDXLATION);
  // For example, "4294967297" keeps 4294967297 - 4294967296 = 1.
  write(value, int32_t(uint32_t(uint64_t(*n))));  // the low 32 bits
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getDouble(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  // Unlike the integer getters, this path never returns a conversion error; whatever parseDouble
  // yields is stored.
  write(value, text ? parseDouble(std::string_view(text, size)) : 0.0);
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getBcd(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  dbx::TBcd bcd;
  BcdParse parsed = text ? textToBcd(std::string_view(text, size), bcd) : BcdParse::Ok;
  // The bcd is written before the parse outcome is checked, so the caller's buffer is filled even
  // when an exponent form or more than 64 digits makes the call fail.
  write(value, bcd);
  if (parsed == BcdParse::Exponent) {
    return notConvertible(column, text, size, "a BCD value (exponent form)",
                          dbx::DBXERR_INVALIDXLATION);
  }
  // Too many digits is reported as DBXERR_OUTOFRANGE rather than as a translation error, so
  // callers can tell an overflow from unreadable text.
  if (parsed == BcdParse::TooManyDigits) {
    return notConvertible(column, text, size, "a BCD value (more than 64 digits)",
                          dbx::DBXERR_OUTOFRANGE);
  }
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getTimeStamp(uint16_t column, void* value, bool* isBlank) noexcept
    try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  // NULL gives a value-initialised TSQLTimeStamp with every field zero.
  write(value, text ? parseTimeStamp(std::string_view(text, size)) : dbx::TSQLTimeStamp{});
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getTime(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  write(value, text ? parseTime(std::string_view(text, size)) : int32_t(0));
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getDate(uint16_t column, void* value, bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  setBlank(isBlank, !text);
  int32_t day = 0;
  // day is written even for an invalid date. Only DateParse::Invalid becomes
  // DBXERR_INVALIDXLATION, and any other outcome succeeds.
  DateParse parsed = text ? parseDate(std::string_view(text, size), day) : DateParse::Ok;
  write(value, day);
  if (parsed == DateParse::Invalid) {
    return notConvertible(column, text, size, "a valid date", dbx::DBXERR_INVALIDXLATION);
  }
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getBytes(uint16_t column, void*, bool*) noexcept try {
  // Byte arrays are never delivered; invalidValueRequest sets the error for the column.
  return invalidValueRequest(error_, "Bytes", int(column));
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getBlobSize(uint16_t column, uint32_t* length,
                                           bool* isBlank) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  // length also serves as the buffer checked for null, so a null length pointer is rejected before
  // anything is written to it.
  if (dbx::SQLResult r = this->value(column, length, text, size)) return r;
  // Blankness here means a zero size, so an empty non-NULL value is also reported as blank, while
  // getBlob tests whether text is null.
  setBlank(isBlank, size == 0);
  *length = size;
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

dbx::SQLResult TKestrixCursor::getBlob(uint16_t column, void* value, bool* isBlank,
                                       uint32_t length) noexcept try {
  const char* text = nullptr;
  uint32_t size = 0;
  if (dbx::SQLResult r = this->value(column, value, text, size)) return r;
  // When length exceeds the value, the rest of the caller's buffer is left untouched and no
  // terminator is added.
  setBlank(isBlank, !text);
  // Never read past the value, whatever length the caller asks for.
  if (text) std::memcpy(value, text, std::min(length, size));
  return dbx::DBXERR_NONE;
} catch (...) {
  return dbx::DBXERR_DRIVERERROR;
}

}  // namespace kestrix
