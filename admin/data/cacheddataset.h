// CachedDataset: one repository table read whole into memory and edited there, with the
// administrator's three editing rules: every post and every delete is applied to the
// database at once (the first failing row stops the apply and stays pending); a cancel
// of a changed record asks first; a delete asks first while the delete-confirmation flag
// is on. No widgets: questions go to a callback. GUI thread only, like its data module.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dm.h"
#include "vltstatus.h"

namespace vlt::admin {

using CdsValue = std::optional<std::string>;  // nullopt is SQL NULL
using CdsRow = std::vector<CdsValue>;

class CachedDataset {
 public:
  // Asks a Yes/No question; true for Yes.
  using Confirm = std::function<bool(const std::string& question)>;

  // `table` is read with "select * from <table>"; `keys` name the columns that identify
  // a row in updates and deletes (empty: every column, for tables without a key).
  // `dm` and `deleteConfirm` must outlive the dataset.
  CachedDataset(Tdm& dm, std::string table, std::vector<std::string> keys,
                const bool& deleteConfirm);
  CachedDataset(const CachedDataset&) = delete;
  CachedDataset& operator=(const CachedDataset&) = delete;

  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  const std::string& table() const { return table_; }

  // Reads every row through the SQL runner (a failure is reported there and leaves the
  // dataset open and empty). Pending changes are dropped.
  void open();
  // Forgets rows, fields and pending changes. Never fails.
  void close();
  bool active() const { return active_; }

  int rowCount() const { return static_cast<int>(rows_.size()); }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  const std::string& fieldName(int column) const { return fields_.at(column); }
  // The column of `name` (letter case ignored), -1 when there is none.
  int fieldIndex(const std::string& name) const;
  const CdsValue& value(int row, int column) const;

  // The record being edited: edit() starts on a row, append() on a new row at the end.
  // setField changes the record; current() is -1 when none is being edited.
  void edit(int row);
  int append();
  void setField(int column, CdsValue value);
  int current() const { return current_; }
  // True when the current record differs from what it was when editing began.
  bool modified() const;

  // Ends the edit, keeps the record and applies all pending changes.
  Status post();
  // Rule 2: asks "Are you sure you want to cancel without saving your changes?" when the
  // record was modified; false (nothing changed, still editing) unless the answer is Yes.
  bool cancel();
  // Rule 3: asks "Are you sure you want to delete this entry?" while the flag is on;
  // false when the answer is not Yes. Then removes the row and applies the changes.
  bool remove(int row);

  // Rows whose change has not reached the database yet (after a failed apply).
  int pendingCount() const;

 private:
  enum class State { Unchanged, Inserted, Modified };
  struct Row {
    CdsRow values;
    CdsRow original;  // as last read from or written to the database
    State state = State::Unchanged;
  };

  Status applyUpdates();
  // Runs one statement through the SQL runner; false when it failed (and was reported).
  bool applyRow(const Row& row, bool erase);
  std::string columnSql(int column) const;
  // " where ..." over the key columns (or all); appends the values it names to binds,
  // numbered after those already there.
  std::string whereSql(std::vector<const CdsValue*>& binds, const CdsRow& original) const;
  bool ask(const std::string& question) const { return !confirm_ || confirm_(question); }

  Tdm& dm_;
  std::string table_;
  std::vector<std::string> keys_;
  const bool& deleteConfirm_;
  Confirm confirm_;
  dbx::Query query_;
  bool active_ = false;
  std::vector<std::string> fields_;
  std::vector<Row> rows_;
  std::vector<CdsRow> deleted_;  // originals of deleted rows not yet applied
  int current_ = -1;
  Row saved_;  // the current record as it was when editing began
  bool appending_ = false;
};

}  // namespace vlt::admin
