// TKestrixTables: the metadata cursor over the tables of the current database
// (RECNO, CATALOG_NAME, SCHEMA_NAME, TABLE_NAME, TABLE_TYPE). One thread at a time.
#pragma once

#include "uMetaCursor.h"

namespace kestrix {

class TKestrixTables final : public TKestrixMetaCursor {
 public:
  // result: SHOW TABLES, the table name in column 1.
  TKestrixTables(std::unique_ptr<TBackendResult> result, std::string catalog, TVariant variant,
                 bool clientIs41);

 protected:
  Value value(uint16_t column) override;
  uint32_t length(uint16_t column) override;
  int16_t precision(uint16_t column) override;
};

}  // namespace kestrix
