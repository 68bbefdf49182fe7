/*
 * Serves TABLE_NAME (column 4) from the first column of the wrapped result and TABLE_TYPE (column
 * 5) as a constant number, so the result needs only the one column.
 */
#include "uTables.h"

namespace kestrix {
namespace {

constexpr TMetaColumn kLayout[] = {{"RECNO", dbx::fldINT32},
                                   {"CATALOG_NAME", dbx::fldZSTRING},
                                   {"SCHEMA_NAME", dbx::fldZSTRING},
                                   {"TABLE_NAME", dbx::fldZSTRING},
                                   {"TABLE_TYPE", dbx::fldINT32}};

}  // namespace

TKestrixTables::TKestrixTables(std::unique_ptr<TBackendResult> result, std::string catalog,
                               TVariant variant, bool clientIs41)
    : TKestrixMetaCursor(std::move(result), std::move(catalog), kLayout, variant, clientIs41) {}

TKestrixMetaCursor::Value TKestrixTables::value(uint16_t column) {
  if (column == 4) return text(0);
  return Value::ofNumber(int32_t(dbx::eSQLTable));  // TABLE_TYPE: every row is a table
}

// Any column other than 4 is TABLE_TYPE, an int32: 4 bytes and precision 1 on every row.
uint32_t TKestrixTables::length(uint16_t column) { return column == 4 ? resultSize(0) : 4; }

int16_t TKestrixTables::precision(uint16_t column) { return column == 4 ? resultPrecision(0) : 1; }

}  // namespace kestrix
