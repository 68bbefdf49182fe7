#include "uColumns.h"

#include <strings.h>

#include "uTools.h"

namespace kestrix {
namespace {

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

constexpr const char* kNeeded[] = {"Field", "Type", "Null", "Key", "Extra", "Default"};

// A column name as an identifier: in backticks, inner backticks doubled, so that names
// that are reserved words or hold blanks still select their column.
std::string quotedName(const std::string& name) {
  std::string out = "`";
  for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}

TKestrixMetaCursor::Value number(int32_t n) {
  TKestrixMetaCursor::Value v;
  v.null = false;
  v.number = n;
  return v;
}

}  // namespace

std::string TKestrixColumns::missingColumn(TBackendResult& result) {
  for (const char* name : kNeeded) {
    if (result.fieldIndex(name, false) < 0) return name;
  }
  return {};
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

bool TKestrixColumns::accept() {
  if (columnTypes_ & dbx::eSQLRowId) return field(key_) == "PRI";
  if (columnTypes_ & dbx::eSQLAutoIncr) {
    return strcasecmp(field(extra_).c_str(), "auto_increment") == 0;
  }
  if (columnTypes_ & dbx::eSQLDefault) return !field(default_).empty();
  return true;
}

void TKestrixColumns::derive() {
  if (derivedFor_ == recno()) return;
  derivedFor_ = recno();
  dataType_ = subType_ = 0;
  precision_ = length_ = 0;
  const std::string name = quotedName(field(field_));
  bool sizedByContent = true;
  std::unique_ptr<TBackendResult> empty;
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
  if (sizedByContent) {
    std::string longest;
    if (firstValue(session_, "SELECT MAX(LENGTH(" + name + ")) FROM " + table_, longest)) {
      length_ = int32_t(parseInteger(longest).value_or(0));
    }
  }
  if (precision_ == 0) precision_ = length_;
}

TKestrixMetaCursor::Value TKestrixColumns::value(uint16_t column) {
  switch (column) {
    case 4: {
      Value v;
      v.null = false;
      v.text = table_;
      return v;
    }
    case 5:
      return text(field_);
    case 6:
      return number(recno());
    case 7:
      return number(
          (field(key_) == "PRI" ? dbx::eSQLRowId : 0) |
          (strcasecmp(field(extra_).c_str(), "auto_increment") == 0 ? dbx::eSQLAutoIncr : 0) |
          (field(default_).empty() ? 0 : dbx::eSQLDefault));
    case 9:
      return text(type_);
    case 12:
      return number(0);
    case 14: {
      Value null = text(null_);
      return null.null ? null : number(null.text.empty() ? 0 : (unsigned char)null.text[0]);
    }
    default:
      break;
  }
  derive();
  switch (column) {
    case 8:
      return number(dataType_);
    case 10:
      return number(subType_);
    case 11:
      return number(precision_);
    default:
      return number(length_);  // 13
  }
}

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
