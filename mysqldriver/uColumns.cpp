/*
 * A metadata cursor over a result listing a table's columns (Field, Type, Null, Key, Extra,
 * Default), presented through the kLayout columns. The constructor finds each needed result column
 * by name once. accept filters rows by the requested column types. value serves most columns
 * straight from the current row. Data type, subtype, precision and length come from derive, which
 * queries the table itself and caches its answers per record number.
 */
#include "uColumns.h"

#include <strings.h>

#include "uTools.h"

namespace kestrix {
namespace {

// value, length and precision number these from 1, so 4 is TABLE_NAME and 14 is COLUMN_NULLABLE.
constexpr TMetaColumn kLayout[] = {{"RECNO", dbx::fldINT32},
                                   {"CATALOG_NAME", dbx::fldZSTRING},
                                   {"SCHEMA_NAME", dbx::fldZSTRING},
                                   {"TABLE_NAME", dbx::fldZSTRING},
                                   {"COLUMN_NAME", dbx::fldZSTRING},
                                   {"COLUMN_POSITION", dbx::fldINT16},
                                   {"COLUMN_TYPE", dbx::fldINT32},
                                   {"COLUMN_DATATYPE", dbx::fldINT16},
                                   {"COLUMN_TYPENAME", dbx::fldZSTRING},
                                   {"COLUMN_SUBTYPE", dbx::fldINT16},
                                   {"COLUMN_PRECISION", dbx::fldINT32},
                                   {"COLUMN_SCALE", dbx::fldINT16},
                                   {"COLUMN_LENGTH", dbx::fldINT32},
                                   {"COLUMN_NULLABLE", dbx::fldINT16}};

// missingColumn names the first of these the result lacks.
constexpr const char* kNeeded[] = {"Field", "Type", "Null", "Key", "Extra", "Default"};

}  // namespace

std::string TKestrixColumns::missingColumn(TBackendResult& result) {
  return firstMissingColumn(result, kNeeded);
}

TKestrixColumns::TKestrixColumns(std::unique_ptr<TBackendResult> result, std::string catalog,
                                 TBackendSession& session, std::string table, uint32_t columnTypes,
                                 TVariant variant, bool clientIs41)
    : TKestrixMetaCursor(std::move(result), std::move(catalog), kLayout, variant, clientIs41),
      session_(session),
      table_(std::move(table)),
      columnTypes_(columnTypes) {
  TBackendResult& r = this->result();
  field_ = r.fieldIndex("Field", false);
  type_ = r.fieldIndex("Type", false);
  null_ = r.fieldIndex("Null", false);
  key_ = r.fieldIndex("Key", false);
  extra_ = r.fieldIndex("Extra", false);
  default_ = r.fieldIndex("Default", false);
}

std::string TKestrixColumns::field(int index) { return text(index).text; }

// The Key text must be exactly "PRI", while Extra is compared case-insensitively.
bool TKestrixColumns::isKey() { return field(key_) == "PRI"; }

bool TKestrixColumns::isAutoIncrement() {
  return strcasecmp(field(extra_).c_str(), "auto_increment") == 0;
}

// An empty Default text counts as no default.
bool TKestrixColumns::hasDefault() { return !field(default_).empty(); }

bool TKestrixColumns::accept() {
  // Only the first flag found decides: a request with both eSQLRowId and eSQLDefault accepts
  // primary-key columns alone, whatever their defaults.
  if (columnTypes_ & dbx::eSQLRowId) return isKey();
  if (columnTypes_ & dbx::eSQLAutoIncr) return isAutoIncrement();
  if (columnTypes_ & dbx::eSQLDefault) return hasDefault();
  return true;
}

void TKestrixColumns::derive() {
  // Rows are derived once; repeated value calls on the same row reuse the stored numbers.
  if (derivedFor_ == recno()) return;
  derivedFor_ = recno();
  dataType_ = subType_ = 0;
  precision_ = length_ = 0;
  const std::string name = quoteIdentifier(field(field_));
  bool sizedByContent = true;
  std::unique_ptr<TBackendResult> empty;
  // WHERE 1 = 2 returns no rows but still describes the column, which gives its type, flags,
  // declared length and charset.
  if (session_.query("SELECT " + name + " FROM " + table_ + " WHERE 1 = 2", empty) && empty &&
      empty->field(0)) {
    const dm::TMysqlField& f = *empty->field(0);
    ColumnType t = mapColumnType(f.type, f.flags);
    dataType_ = t.logical;
    subType_ = t.sub;
    precision_ = int32_t(declaredChars(f.length, f.charsetnr));
    sizedByContent = columnSize(f.type, 0) == 1;  // fixed sizes are 2 and more
    if (!sizedByContent) length_ = int32_t(columnSize(f.type, 0));
  }
  // sizedByContent stays true when the describing query fails, so the length then comes from the
  // data as well.
  if (sizedByContent) {
    std::string longest;
    if (firstValue(session_, "SELECT MAX(LENGTH(" + name + ")) FROM " + table_, longest)) {
      // An empty table gives MAX NULL, so firstValue fails; a non-numeric answer gives 0; either
      // way length_ stays 0.
      length_ = int32_t(parseInteger(longest).value_or(0));
    }
  }
  // The precision falls back to the length when the type gave none or could not be read.
  if (precision_ == 0) precision_ = length_;
}

TKestrixMetaCursor::Value TKestrixColumns::value(uint16_t column) {
  switch (column) {
    // These cases come straight from the row or the table name and never trigger derive's extra
    // queries.
    case 4:
      return Value::ofText(table_);
    case 5:
      return text(field_);
    case 6:
      return Value::ofNumber(recno());
    case 7:
      return Value::ofNumber((isKey() ? dbx::eSQLRowId : 0) |
                             (isAutoIncrement() ? dbx::eSQLAutoIncr : 0) |
                             (hasDefault() ? dbx::eSQLDefault : 0));
    case 9:
      return text(type_);
    case 12:
      return Value::ofNumber(0);
    case 14: {
      // COLUMN_NULLABLE is the first byte of the Null text as a number, e.g. "YES" gives 89 and
      // "NO" gives 78; empty text gives 0, and a null value passes through as null.
      Value null = text(null_);
      return null.null ? null
                       : Value::ofNumber(null.text.empty() ? 0 : (unsigned char)null.text[0]);
    }
    default:
      break;
  }
  derive();
  switch (column) {
    case 8:
      return Value::ofNumber(dataType_);
    case 10:
      return Value::ofNumber(subType_);
    case 11:
      return Value::ofNumber(precision_);
    default:
      // Covers 13 and any column number not matched above.
      return Value::ofNumber(length_);  // 13
  }
}

// Byte sizes: the text columns take their actual size, the INT32 columns 7, 11 and 13 take 4, and
// the rest fall to 2.
uint32_t TKestrixColumns::length(uint16_t column) {
  switch (column) {
    case 4:
      return textSize(table_.size());
    case 5:
      return resultSize(field_);
    case 9:
      return resultSize(type_);
    case 7:
    case 11:
    case 13:
      return 4;
    default:
      return 2;
  }
}

// The text columns take a precision from their contents; all others report 1.
int16_t TKestrixColumns::precision(uint16_t column) {
  switch (column) {
    case 4:
      return columnPrecision(uint32_t(table_.size()));
    case 5:
      return resultPrecision(field_);
    case 9:
      return resultPrecision(type_);
    default:
      return 1;
  }
}

}  // namespace kestrix
