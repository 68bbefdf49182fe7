/*
 * Maps SHOW INDEX rows onto the framework's eleven-column index layout. The constructor finds the
 * needed result columns by name. accept() drops rows of index kinds that were not asked for.
 * value, length and precision answer layout columns 4 to 11 from the current row or from fixed
 * values.
 */
#include "uIndices.h"

#include "uTools.h"

namespace kestrix {
namespace {

constexpr TMetaColumn kLayout[] = {
    {"RECNO", dbx::fldINT32},         {"CATALOG_NAME", dbx::fldZSTRING},
    {"SCHEMA_NAME", dbx::fldZSTRING}, {"TABLE_NAME", dbx::fldZSTRING},
    {"INDEX_NAME", dbx::fldZSTRING},  {"PKEY_NAME", dbx::fldZSTRING},
    {"COLUMN_NAME", dbx::fldZSTRING}, {"COLUMN_POSITION", dbx::fldINT16},
    {"INDEX_TYPE", dbx::fldINT16},    {"SORT_ORDER", dbx::fldZSTRING},
    {"FILTER", dbx::fldZSTRING}};

// These are the result columns that missingColumn checks for, so a result lacking any of them can
// be refused before a cursor is built.
constexpr const char* kNeeded[] = {"Table",        "Key_Name",   "Column_Name",
                                   "Seq_in_index", "Non_unique", "Collation"};
constexpr const char* kPrimary = "PRIMARY";

}  // namespace

std::string TKestrixIndices::missingColumn(TBackendResult& result) {
  return firstMissingColumn(result, kNeeded);
}

TKestrixIndices::TKestrixIndices(std::unique_ptr<TBackendResult> result, std::string catalog,
                                 uint32_t indexTypes, TVariant variant, bool clientIs41)
    : TKestrixMetaCursor(std::move(result), std::move(catalog), kLayout, variant, clientIs41),
      indexTypes_(indexTypes) {
  TBackendResult& r = this->result();
  table_ = r.fieldIndex("Table", false);
  keyName_ = r.fieldIndex("Key_Name", false);
  columnName_ = r.fieldIndex("Column_Name", false);
  seq_ = r.fieldIndex("Seq_in_index", false);
  nonUnique_ = r.fieldIndex("Non_unique", false);
  collation_ = r.fieldIndex("Collation", false);
}

// An index is unique when its Non_unique text begins with '0'.
bool TKestrixIndices::unique() { return text(nonUnique_).text.starts_with('0'); }

// Any key name starting with P or p counts as the primary key, as "PRIMARY" does.
bool TKestrixIndices::primary() {
  std::string name = text(keyName_).text;
  return name.starts_with('P') || name.starts_with('p');
}

// With none of the three kind bits set, every row passes. For example, indexTypes = eSQLUnique
// keeps a row with Non_unique "0" and drops one with "1".
bool TKestrixIndices::accept() {
  if ((indexTypes_ & (dbx::eSQLNonUnique | dbx::eSQLUnique | dbx::eSQLPrimaryKey)) == 0) {
    return true;
  }
  return ((indexTypes_ & dbx::eSQLNonUnique) && !unique()) ||
         ((indexTypes_ & dbx::eSQLUnique) && unique()) ||
         ((indexTypes_ & dbx::eSQLPrimaryKey) && primary());
}

TKestrixMetaCursor::Value TKestrixIndices::value(uint16_t column) {
  switch (column) {
    case 4:
      return text(table_);
    case 5:
      return text(keyName_);
    case 6:
      // PKEY_NAME is always the text "PRIMARY", whatever the row's key.
      return Value::ofText(kPrimary);
    case 7:
      return text(columnName_);
    case 8: {
      Value seq = text(seq_);
      // Sequence text that does not parse becomes 0, and a NULL stays NULL.
      return seq.null ? seq : Value::ofNumber(int32_t(parseInteger(seq.text).value_or(0)));
    }
    case 9:
      // INDEX_TYPE is 1 for non-unique, 6 for a unique primary key and 2 for any other unique
      // index. For example, Non_unique "0" with Key_Name "PRIMARY" gives 6.
      return Value::ofNumber(!unique() ? 1 : primary() ? 6 : 2);
    case 10:
      return text(collation_);
    default:
      return {};  // FILTER
  }
}

uint32_t TKestrixIndices::length(uint16_t column) {
  switch (column) {
    case 4:
      return resultSize(table_);
    case 5:
      return resultSize(keyName_);
    case 6:
      // The 7 characters of "PRIMARY" go through textSize, matching precision 7 below.
      return textSize(sizeof "PRIMARY" - 1);
    case 7:
      return resultSize(columnName_);
    case 8:
    case 9:
    case 10:
      return 2;
    default:
      return 1;
  }
}

int16_t TKestrixIndices::precision(uint16_t column) {
  switch (column) {
    case 4:
      return resultPrecision(table_);
    case 5:
      return resultPrecision(keyName_);
    case 6:
      return 7;
    case 7:
      return resultPrecision(columnName_);
    default:
      return 1;
  }
}

}  // namespace kestrix
