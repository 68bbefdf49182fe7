// TKestrixColumns: the metadata cursor over the columns of one table (SHOW FULL COLUMNS),
// with each column's framework type, precision and length found by two small queries
// on first request. One thread at a time; the session must outlive the cursor.
#pragma once

#include "uMetaCursor.h"

namespace kestrix {

class TKestrixColumns final : public TKestrixMetaCursor {
 public:
  // The result columns the cursor reads; missingColumn names the first one result lacks
  // ("" when all are there). Make a cursor only over a result that has them all.
  static std::string missingColumn(TBackendResult& result);
  TKestrixColumns(std::unique_ptr<TBackendResult> result, std::string catalog,
                  TBackendSession& session, std::string table, uint32_t columnTypes,
                  TVariant variant, bool clientIs41);

 protected:
  Value value(uint16_t column) override;
  uint32_t length(uint16_t column) override;
  int16_t precision(uint16_t column) override;
  bool accept() override;

 private:
  // Data type, sub type, precision and length of the current row's column.
  void derive();
  std::string field(int index);
  // What the current row says of its column: primary key, auto-increment, a default.
  bool isKey();
  bool isAutoIncrement();
  bool hasDefault();

  TBackendSession& session_;
  std::string table_;
  uint32_t columnTypes_;
  int field_, type_, null_, key_, extra_, default_;  // positions in the result
  int32_t derivedFor_ = 0;                           // RECNO the values below belong to
  uint16_t dataType_ = 0, subType_ = 0;
  int32_t precision_ = 0, length_ = 0;
};

}  // namespace kestrix
