// TKestrixIndices: the metadata cursor over the index columns of one table (SHOW INDEX),
// filtered by index kind. One thread at a time.
#pragma once

#include "uMetaCursor.h"

namespace kestrix {

class TKestrixIndices final : public TKestrixMetaCursor {
 public:
  // As TKestrixColumns::missingColumn, for the columns this cursor reads.
  static std::string missingColumn(TBackendResult& result);
  // indexTypes: dbx::eSQLNonUnique, eSQLUnique, eSQLPrimaryKey; a row is delivered when it
  // is of one of the kinds asked for (every row when none is asked for).
  TKestrixIndices(std::unique_ptr<TBackendResult> result, std::string catalog, uint32_t indexTypes,
                  TVariant variant, bool clientIs41);

 protected:
  Value value(uint16_t column) override;
  uint32_t length(uint16_t column) override;
  int16_t precision(uint16_t column) override;
  bool accept() override;

 private:
  bool unique();
  bool primary();

  uint32_t indexTypes_;
  int table_, keyName_, columnName_, seq_, nonUnique_, collation_;  // positions in the result
};

}  // namespace kestrix
