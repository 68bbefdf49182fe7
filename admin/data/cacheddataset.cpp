/*
 * Keeps a whole table in memory as rows of optional text values and writes changes back through
 * the VLT connection. open reads every row and remembers its values as read; edit or append picks
 * one current row and snapshots it for cancel; post marks that row and applies; remove queues the
 * original values of rows the database already holds. applyUpdates turns the queue and each
 * changed row into delete, insert or update statements with numbered binds, matching rows on the
 * key columns or, when there are none, on every column.
 */
#include "data/cacheddataset.h"

#include <algorithm>
#include <cctype>

#include "error.h"
#include "procs.h"
#include "schema.h"

namespace vlt::admin {
namespace {

bool sameName(const std::string& a, const std::string& b) {
  // Case-insensitive byte by byte; strings of different lengths never match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A value as text; date-times in the database's own "YYYY-MM-DD HH:MM:SS" form so that
// they can be bound back as they were read.
CdsValue readValue(dbx::Query& q, int i) {
  // Null stays nullopt so that it is bound back as null.
  if (q.isNull(i)) return std::nullopt;
  switch (q.fieldType(i)) {
    case dbx::fldDATE:
    case dbx::fldDATETIME:
      return q.asDateTime(i).toString();
    default:
      return q.asString(i);
  }
}

void bindValue(dbx::Query& q, int number, const CdsValue* value) {
  if (*value)
    q.bindString(number, **value);
  else
    q.bindNull(number);
}

}  // namespace

CachedDataset::CachedDataset(Tdm& dm, std::string table, std::vector<std::string> keys,
                             const bool& deleteConfirm)
    : dm_(dm),
      table_(std::move(table)),
      keys_(std::move(keys)),
      deleteConfirm_(deleteConfirm),
      query_(dm.VLT) {}

void CachedDataset::open() {
  // Reopening drops the pending changes and the current row.
  close();
  active_ = true;
  try {
    query_.setSql("select * from " + table_);
    runSql(dm_, query_, kOpen);
    // A statement that did not open leaves the dataset with no fields and no rows.
    if (!query_.active()) return;
    for (int i = 0; i < query_.fieldCount(); ++i) fields_.push_back(query_.fieldName(i));
    for (; !query_.eof(); query_.next()) {
      Row row;
      for (int i = 0; i < query_.fieldCount(); ++i) row.values.push_back(readValue(query_, i));
      // The where clause of a later update or delete matches on these values, not on the edited
      // ones.
      row.original = row.values;
      rows_.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    // Reading a row failed after the statement ran: report it as the runner would.
    if (SqlReportSink* sink = dm_.reportSink())
      sink->report(sqlErrorReport(query_.sql(), e.what()));
  }
  // Every row is held in rows_, so the cursor is no longer needed.
  query_.close();
}

void CachedDataset::close() {
  query_.close();
  active_ = false;
  fields_.clear();
  rows_.clear();
  deleted_.clear();
  current_ = -1;
  appending_ = false;
}

int CachedDataset::fieldIndex(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (sameName(fields_[i], name)) return static_cast<int>(i);
  return -1;
}

const CdsValue& CachedDataset::value(int row, int column) const {
  return rows_.at(static_cast<size_t>(row)).values.at(static_cast<size_t>(column));
}

void CachedDataset::edit(int row) {
  // Editing the current row again keeps the first snapshot, so cancel restores the values from
  // before the first edit.
  if (current_ == row) return;
  current_ = row;
  appending_ = false;
  saved_ = rows_.at(static_cast<size_t>(row));
}

int CachedDataset::append() {
  Row row;
  // One null value per field; the Inserted state makes the next apply insert it, and appending_
  // makes cancel erase it.
  row.values.resize(fields_.size());
  row.original = row.values;
  row.state = State::Inserted;
  rows_.push_back(row);
  current_ = rowCount() - 1;
  appending_ = true;
  saved_ = rows_.back();
  return current_;
}

void CachedDataset::setField(int column, CdsValue value) {
  // Without a current row the value is ignored.
  if (current_ < 0) return;
  rows_.at(static_cast<size_t>(current_)).values.at(static_cast<size_t>(column)) = std::move(value);
}

bool CachedDataset::modified() const {
  return current_ >= 0 && rows_[static_cast<size_t>(current_)].values != saved_.values;
}

Status CachedDataset::post() {
  // No current row: only retry what is pending.
  if (current_ < 0) return applyUpdates();
  Row& row = rows_[static_cast<size_t>(current_)];
  // An Inserted row stays Inserted, so edits before its first apply still go out as one insert; a
  // row whose values equal its original is not written.
  if (row.state == State::Unchanged && row.values != row.original) row.state = State::Modified;
  current_ = -1;
  appending_ = false;
  return applyUpdates();
}

bool CachedDataset::cancel() {
  if (current_ < 0) return true;
  // Asks only when the values differ from the snapshot; No leaves the row current and unchanged.
  if (modified() && !ask("Are you sure you want to cancel without saving your changes?"))
    return false;
  if (appending_)
    rows_.erase(rows_.begin() + current_);
  else
    rows_[static_cast<size_t>(current_)] = saved_;
  current_ = -1;
  appending_ = false;
  return true;
}

bool CachedDataset::remove(int row) {
  if (row < 0 || row >= rowCount()) return false;
  // deleteConfirm_ refers to the module's flag, so it is read at the moment of the delete.
  if (deleteConfirm_ && !ask("Are you sure you want to delete this entry?")) return false;
  const Row& gone = rows_[static_cast<size_t>(row)];
  // A row the database never saw needs no statement.
  if (gone.state != State::Inserted) deleted_.push_back(gone.original);
  rows_.erase(rows_.begin() + row);
  // Keeps current_ on the same row: deleting row 2 while row 5 is current moves it to 4; deleting
  // the current row leaves none current.
  if (current_ == row) current_ = -1, appending_ = false;
  if (current_ > row) --current_;
  (void)applyUpdates();
  return true;
}

int CachedDataset::pendingCount() const {
  // A row under edit counts only once post has marked it, or from the moment it is appended.
  return static_cast<int>(deleted_.size()) +
         static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                        [](const Row& r) { return r.state != State::Unchanged; }));
}

Status CachedDataset::applyUpdates() {
  // Deletes first, then inserts and updates in row order; the first failure stops the
  // apply and leaves it and everything after it pending for the next one.
  while (!deleted_.empty()) {
    Row row;
    // A delete needs only the original values for its where clause.
    row.original = deleted_.front();
    if (!applyRow(row, true)) return Status::Error("apply failed");
    // Dropped only after success, so a failure leaves it first in the queue.
    deleted_.erase(deleted_.begin());
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    // The row being edited goes out on its own post.
    if (row.state == State::Unchanged || static_cast<int>(i) == current_) continue;
    if (!applyRow(row, false)) return Status::Error("apply failed");
    // The next update or delete matches on the values just written.
    row.original = row.values;
    row.state = State::Unchanged;
  }
  return Status::Ok();
}

std::string CachedDataset::columnSql(int column) const {
  const std::string& name = fields_[static_cast<size_t>(column)];
  // A column named SQL, in any case, is written under the schema's column name; the others as
  // read.
  return sameName(name, "SQL") ? std::string(schema::kSqlColumn) : name;
}

std::string CachedDataset::whereSql(std::vector<const CdsValue*>& binds,
                                    const CdsRow& original) const {
  std::string sql;
  for (int i = 0; i < fieldCount(); ++i) {
    // With no key columns every column is a key, so rows of a keyless table are matched on all
    // their values.
    const bool key = keys_.empty() || std::any_of(keys_.begin(), keys_.end(), [&](auto& k) {
                       return sameName(k, fields_[static_cast<size_t>(i)]);
                     });
    if (!key) continue;
    sql += sql.empty() ? " where " : " and ";
    const CdsValue& v = original[static_cast<size_t>(i)];
    if (!v) {
      // An equality with null never matches, so a null key needs is null.
      sql += columnSql(i) + " is null";
      continue;
    }
    // Numbers follow the binds already taken: in an update of 3 columns the first key becomes :4.
    sql += columnSql(i) + " = :" + std::to_string(binds.size() + 1);
    binds.push_back(&v);
  }
  return sql;
}

bool CachedDataset::applyRow(const Row& row, bool erase) {
  std::vector<const CdsValue*> binds;
  std::string sql;
  if (erase) {
    sql = "delete from " + table_ + whereSql(binds, row.original);
  } else if (row.state == State::Inserted) {
    std::string names, markers;
    for (int i = 0; i < fieldCount(); ++i) {
      names += (i ? ", " : "") + columnSql(i);
      // For three fields this gives ":1,:2,:3", bound to the row's values in column order.
      markers += (i ? ",:" : ":") + std::to_string(i + 1);
      binds.push_back(&row.values[static_cast<size_t>(i)]);
    }
    sql = "insert into " + table_ + " (" + names + ") values (" + markers + ")";
  } else {
    sql = "update " + table_ + " set ";
    for (int i = 0; i < fieldCount(); ++i) {
      sql += (i ? ", " : "") + columnSql(i) + " = :" + std::to_string(i + 1);
      binds.push_back(&row.values[static_cast<size_t>(i)]);
    }
    sql += whereSql(binds, row.original);
  }
  try {
    query_.setSql(sql);
    for (size_t i = 0; i < binds.size(); ++i) bindValue(query_, static_cast<int>(i) + 1, binds[i]);
    query_.close();
    query_.execSql();
    query_.close();
    return true;
  } catch (const std::exception& e) {
    query_.close();
    if (SqlReportSink* sink = dm_.reportSink()) sink->report(sqlErrorReport(sql, e.what()));
    return false;
  }
}

}  // namespace vlt::admin
