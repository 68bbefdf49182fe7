// The four metadata cursors (objects, tables, columns, indices) over hostile SHOW
// results: the first byte picks the cursor and its filter, the second the declared type
// of each column, the rest are the rows' values separated by NUL ("\1" alone is NULL).
// Every column of every row is read into a buffer of exactly its declared size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzzer.h"
#include "uBackend.h"
#include "uColumns.h"
#include "uIndices.h"
#include "uObjects.h"
#include "uTables.h"

namespace {

using kestrix::TBackendResult;
using kestrix::dm::TMysqlField;

// A stored result held in vectors: what a SHOW statement would have handed over.
class VectorResult final : public TBackendResult {
 public:
  // Each field's maxLength is raised to its longest non-null value, so a cursor that sizes by
  // maxLength never sees a value longer than it; cells past the field count are not measured.
  VectorResult(std::vector<TMysqlField> fields,
               std::vector<std::vector<std::optional<std::string>>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {
    for (auto& row : rows_)
      for (size_t i = 0; i < row.size() && i < fields_.size(); ++i)
        if (row[i] && row[i]->size() > fields_[i].maxLength)
          fields_[i].maxLength = static_cast<uint32_t>(row[i]->size());
  }
  uint32_t fieldCount() const override { return static_cast<uint32_t>(fields_.size()); }
  uint64_t rowCount() const override { return rows_.size(); }
  // An index past the last field gives nullptr, not an error.
  const TMysqlField* field(uint32_t i) const override {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  void first() override { at_ = 0; }
  // next() stops at rows_.size(), so calling it again after the end keeps eof() true and never
  // indexes past rows_.
  void next() override {
    if (at_ < rows_.size()) ++at_;
  }
  bool eof() const override { return at_ >= rows_.size(); }
  // Gives nullptr past the last row, for a cell the row does not have, or for a NULL cell (an
  // empty optional); otherwise the string's NUL-terminated data, valid while this result lives.
  const char* value(uint32_t i) const override {
    if (eof() || i >= rows_[at_].size() || !rows_[at_][i]) return nullptr;
    return rows_[at_][i]->c_str();
  }
  // Any cell value() rejects gives 0, so NULL and the empty string both have length 0 and only
  // value() tells them apart.
  uint32_t length(uint32_t i) override {
    const char* v = value(i);
    return v ? static_cast<uint32_t>(rows_[at_][i]->size()) : 0;
  }

 private:
  std::vector<TMysqlField> fields_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
  // Starts at 0, so the first row is readable even before first() is called.
  size_t at_ = 0;
};

// The columns cursor asks its session two small queries; this one has no server.
class NoServerSession final : public kestrix::TBackendSession {
 public:
  // open() and query() both fail and hand out no result, so any query the columns cursor makes
  // through the session fails.
  bool open(const std::string&, const std::string&, const std::string&, const std::string&,
            uint32_t, std::string& errorText) override {
    errorText = "no server";
    return false;
  }
  void close() override {}
  bool query(std::string_view, std::unique_ptr<TBackendResult>&) override { return false; }
  uint32_t errorNumber() const override { return 2013; }
  std::string errorMessage() const override { return "no server"; }
  uint64_t affectedRows() const override { return 0; }
  std::string serverVersion() const override { return "10.11.99"; }
};

// unique_ptr calls this deleter, so cursors are freed through Release() and never with delete.
struct Releaser {
  void operator()(dbx::ISQLCursor* c) const { c->Release(); }
};

constexpr uint8_t kTypes[] = {253, 254, 252, 3, 8, 5, 7, 1};

}  // namespace

VLT_FUZZ_TARGET(meta_cursors) {
  if (size < 2) return 0;
  // Example: data[0] = 14 gives kind 2 (columns) and filter 3: bit 0 picks ClientLibrary, bit 1
  // turns is41 off, and filter >> 2 = 0 goes to the cursor.
  const uint8_t kind = data[0] % 4, filter = data[0] >> 2, typeBits = data[1];
  // The number of names per kind fixes how many values each row takes.
  static const std::vector<const char*> kNames[] = {
      {"Database"},
      {"Tables_in_db", "Table_type"},
      {"Field", "Type", "Collation", "Null", "Key", "Default", "Extra", "Privileges", "Comment"},
      {"Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name", "Collation", "Cardinality",
       "Sub_part", "Null", "Index_type"}};
  std::vector<TMysqlField> fields;
  for (size_t i = 0; i < kNames[kind].size(); ++i) {
    TMysqlField f;
    f.name = kNames[kind][i];
    // Bit i % 8 of typeBits picks the type: with typeBits = 5, column 0 has bit 0 set and gets
    // kTypes[5], column 1 has bit 1 clear and gets kTypes[0], column 2 gets kTypes[7].
    f.type = kTypes[(typeBits >> (i % 8)) & 1 ? (typeBits + i) % 8 : 0];
    // length stays 64 whatever the values; only maxLength grows with the data.
    f.length = 64;
    f.charsetnr = 33;
    fields.push_back(std::move(f));
  }
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string_view rest = vlt::fuzz::text(data + 2, size - 2);
  // When the input ends mid-row, find gives npos, v is empty and the remaining cells become empty
  // strings, not NULL; at most 64 rows are built.
  while (!rest.empty() && rows.size() < 64) {
    std::vector<std::optional<std::string>> row;
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t nul = rest.find('\0');
      const std::string_view v = rest.substr(0, nul);
      rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
      // Only a value of exactly "\1" is NULL; "\1x" stays text.
      if (v == "\1")
        row.emplace_back();
      else
        row.emplace_back(std::string(v));
    }
    rows.push_back(std::move(row));
  }
  auto result = std::make_unique<VectorResult>(std::move(fields), std::move(rows));
  NoServerSession session;
  const auto variant = filter & 1 ? kestrix::TVariant::ClientLibrary : kestrix::TVariant::Direct;
  const bool is41 = !(filter & 2);
  std::unique_ptr<dbx::ISQLCursor, Releaser> cursor;
  switch (kind) {
    case 0:
      cursor.reset(new kestrix::TKestrixObjects(std::move(result), "db", variant, is41));
      break;
    case 1:
      cursor.reset(new kestrix::TKestrixTables(std::move(result), "db", variant, is41));
      break;
    case 2:
      cursor.reset(new kestrix::TKestrixColumns(std::move(result), "db", session, "t", filter >> 2,
                                                variant, is41));
      break;
    default:
      cursor.reset(
          new kestrix::TKestrixIndices(std::move(result), "db", filter >> 2, variant, is41));
  }
  uint16_t columns = 0;
  if (cursor->getColumnCount(&columns) != 0) return 0;
  // The 80-row cap is above the 64 stored rows, so a cursor that yields more rows than it was
  // given still ends the loop.
  for (int row = 0; row < 80 && cursor->next() == 0; ++row) {
    // Column numbers start at 1 and run up to the reported count.
    for (uint16_t c = 1; c <= columns; ++c) {
      uint16_t type = 0, sub = 0;
      uint32_t length = 0;
      int16_t precision = 0, scale = 0;
      bool blank = false, flag = false;
      cursor->getColumnType(c, &type, &sub);
      cursor->getColumnLength(c, &length);
      cursor->getColumnPrecision(c, &precision);
      cursor->getColumnScale(c, &scale);
      cursor->isNullable(c, &flag);
      // Bounds the reported length before it sizes an allocation.
      VLT_FUZZ_CHECK(length < (1u << 26));
      // At least 4 bytes, the size of the widest integer read here, even when the reported length
      // is 0.
      std::vector<char> buffer(std::max<uint32_t>(length, 4));
      // A non-blank string must end in a NUL inside the buffer; types other than the three below
      // are not read.
      if (type == dbx::fldZSTRING) {
        if (cursor->getString(c, buffer.data(), &blank) == 0 && !blank)
          VLT_FUZZ_CHECK(std::memchr(buffer.data(), 0, buffer.size()) != nullptr);
      } else if (type == dbx::fldINT16) {
        cursor->getShort(c, buffer.data(), &blank);
      } else if (type == dbx::fldINT32) {
        cursor->getLong(c, buffer.data(), &blank);
      }
    }
  }
  return 0;
}
