// TKestrixObjects: the metadata cursor over a list of databases, tables or users
// (RECNO, CATALOG_NAME, SCHEMA_NAME, OBJECT_NAME). One thread at a time.
#pragma once

#include "uMetaCursor.h"

namespace kestrix {

class TKestrixObjects final : public TKestrixMetaCursor {
 public:
  // result: one row per object, its name in column 1.
  TKestrixObjects(std::unique_ptr<TBackendResult> result, std::string catalog, TVariant variant,
                  bool clientIs41);

 protected:
  Value value(uint16_t column) override;
  uint32_t length(uint16_t column) override;
  int16_t precision(uint16_t column) override;
};

}  // namespace kestrix
