// dbx::Query: the query component. SQL text with parameters ":1", ":2", ... or
// ":name", bound by number (the parameter named "1", "2", ...) or by name, sent to the
// driver as "?" markers. Open for statements that return rows, ExecSQL for the rest.
// One thread at a time, like its connection; the connection must outlive the query
// or at least stay in place (a destroyed connection leaves its queries detached).
//
// Failures raise dbx::Error with the driver's own text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "datetime.h"
#include "ref.h"
#include "sqlintf.h"
#include "sqlparams.h"

namespace dbx {

class Connection;

class Query {
 public:
  explicit Query(Connection& connection);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Closes the query, takes the new text and forgets all bound values.
  void setSql(std::string_view sql);
  // With paramCheck off (on by default) later texts are taken as they are: no
  // parameters, every ":" is text (for tools that run statements typed by a user).
  void setParamCheck(bool on) { paramCheck_ = on; }
  bool paramCheck() const { return paramCheck_; }
  const std::string& sql() const { return sql_; }
  // Distinct parameter names in order of first use ("1", "2", "CUSTOMER", ...).
  const std::vector<std::string>& paramNames() const { return parsed_.names; }

  // Binding: by number n (the parameter named n) or by name, ignoring case. Error when
  // the text has no such parameter. A value is copied; binding again replaces it.
  void bindString(int number, std::string_view value);
  void bindString(std::string_view name, std::string_view value);
  void bindInt(int number, int64_t value);
  void bindInt(std::string_view name, int64_t value);
  void bindDouble(int number, double value);
  void bindDouble(std::string_view name, double value);
  void bindDateTime(int number, const DateTime& value);
  void bindDateTime(std::string_view name, const DateTime& value);
  void bindNull(int number);
  void bindNull(std::string_view name);

  // Runs the statement and positions on its first row. Error when a parameter is
  // unbound, the driver refuses the statement or it returns no result set.
  void open();
  // Runs a statement that returns no rows (a result set is discarded); rows affected.
  uint32_t execSql();
  // Runs any statement: true and positioned on the first row when it returned a result
  // set (as open()), false otherwise (rowsAffected() set).
  bool execute();
  // The driver's metadata listings of the connection's database, positioned on the
  // first row like open(): tables matching a LIKE pattern ("" = all) of the given kinds
  // (eSQLTable, ...), the columns of a table (column pattern "" = all), the indices of
  // a table. Error with the driver's text when it refuses.
  void openTables(const std::string& pattern, uint32_t tableTypes);
  void openColumns(const std::string& table, const std::string& columnPattern);
  void openIndices(const std::string& table);
  // Releases command and cursor; keeps text and bound values. Never fails.
  void close() noexcept;

  bool active() const { return static_cast<bool>(cursor_); }
  uint32_t rowsAffected() const { return rowsAffected_; }

  // Result access; Error when not active or the index is not 0 .. fieldCount()-1.
  bool eof() const { return eof_; }
  // Moves to the following row; eof() after the last.
  void next();
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  const std::string& fieldName(int index) const;
  // Index of the first field whose name matches ignoring case; -1 when none does.
  int fieldIndex(std::string_view name) const;
  // The driver's logical type (fldZSTRING, fldINT32, ...) of a field.
  uint16_t fieldType(int index) const;

  // Values of the current row. NULL reads as "", 0, 0.0 or a zero DateTime.
  bool isNull(int index) { return cell(index).null; }
  // The value's text as the driver holds it, every byte (zero bytes included).
  std::string asString(int index);
  // The same without a copy; valid until next(), close() or the next run.
  std::string_view text(int index) { return cell(index).text(); }
  // Integers, numeric texts (a fraction is cut off); Error for a text that is no number.
  int64_t asInt(int index);
  double asDouble(int index);
  // Dates, times, time stamps, or texts such as "2004-03-15 12:30:45".
  DateTime asDateTime(int index);
  bool isNull(std::string_view name) { return isNull(requireField(name)); }
  std::string asString(std::string_view name) { return asString(requireField(name)); }
  int64_t asInt(std::string_view name) { return asInt(requireField(name)); }
  double asDouble(std::string_view name) { return asDouble(requireField(name)); }
  DateTime asDateTime(std::string_view name) { return asDateTime(requireField(name)); }

 private:
  friend class Connection;
  struct Null {};
  struct Unbound {};
  using Value = std::variant<Unbound, Null, std::string, int64_t, double, DateTime>;
  struct Field {
    std::string name;
    uint16_t type = 0;
    uint16_t subType = 0;
    uint32_t length = 0;  // the driver's buffer size for a value (strings: longest + 1)
  };
  struct Cell {  // the current row's text of one field, read on first use
    bool loaded = false;
    bool null = false;
    size_t size = 0;
    std::string buffer;  // reused from row to row; the text is its first `size` bytes
    std::string_view text() const { return {buffer.data(), size}; }
  };

  Value& param(int number);
  Value& param(std::string_view name);
  // Closes the query for a new run; the connection's driver session, Error when the
  // connection is not open.
  ISQLConnection& beginRun();
  void run(bool wantRows);
  // Opens the cursor that `get` makes from a new metadata object of the connection.
  template <class Get>
  void openMetaData(Get get);
  // Takes over a fresh cursor: describes its fields and moves to the first row.
  void start(Ref<ISQLCursor> cursor);
  void setParameters(ISQLCommand& command);
  void describe();
  int requireField(std::string_view name) const;
  const Field& requireIndex(int index) const;
  // The current row's cell of a field, read from the driver on first use. Inline: a
  // loaded cell (always of an open query on a row) costs one index check, so reading
  // a value's text and then asking whether it is NULL does not look it up twice.
  const Cell& cell(int index) {
    if (static_cast<size_t>(index) < cells_.size() && cells_[static_cast<size_t>(index)].loaded)
      return cells_[static_cast<size_t>(index)];
    return loadCell(index);
  }
  const Cell& loadCell(int index);
  void readText(uint16_t column, Cell& out);
  // A fixed-size value of the current row through a typed getter; NULL reads as T{} and
  // sets *null. The caller has checked the index (requireIndex).
  template <class T>
  T readFixed(int index, SQLResult (ISQLCursor::*getter)(uint16_t, void*, bool*),
              bool* null = nullptr);
  // The current row's text of a field read by `parse`; NULL reads as T{}. A text that
  // `parse` refuses raises Error naming the value, the field and `what` it is not.
  template <class T>
  T parseText(int index, bool (*parse)(std::string_view, T&), const char* what);

  Connection* connection_;
  std::string sql_;
  ParsedSql parsed_;
  std::vector<Value> values_;  // one per parsed_.names entry
  Ref<ISQLCommand> command_;
  Ref<ISQLCursor> cursor_;
  Ref<ISQLMetaData> metaData_;  // what a metadata cursor was made from
  std::vector<Field> fields_;
  std::vector<Cell> cells_;
  bool eof_ = true;
  bool paramCheck_ = true;
  uint32_t rowsAffected_ = 0;
};

}  // namespace dbx
