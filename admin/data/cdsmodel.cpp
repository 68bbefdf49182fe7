/*
 * Shows a CachedDataset to Qt views as a flat table. Counts, values and header names are read
 * straight from the dataset on every call, so the model keeps no copy of its own. Edits go through
 * the dataset's current-record calls: setData and insertRows first post any other record being
 * edited through submit(), so at most one record is current at a time, and revert() cancels it.
 * Changes to the number of rows are wrapped in a model reset or an insert bracket around the
 * dataset call, so views re-read everything afterwards.
 */
#include "data/cdsmodel.h"

namespace vlt::admin {

CdsModel::CdsModel(CachedDataset& dataset, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset) {}

// An empty reset is enough: nothing is cached here, so views simply query the dataset again.
void CdsModel::reload() {
  beginResetModel();
  endResetModel();
}

int CdsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : dataset_.rowCount();
}

int CdsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : dataset_.fieldCount();
}

QVariant CdsModel::data(const QModelIndex& index, int role) const {
  // Only the display and edit roles carry text. A NULL value becomes an invalid QVariant, which
  // setData maps back to NULL.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const CdsValue& v = dataset_.value(index.row(), index.column());
  return v ? QVariant(QString::fromStdString(*v)) : QVariant();
}

QVariant CdsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, so section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  return QString::fromStdString(dataset_.fieldName(section));
}

Qt::ItemFlags CdsModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool CdsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // Moving to another row posts the row being edited first. When that apply fails, the new edit is
  // refused and the old record stays current.
  if (dataset_.current() != index.row()) {
    if (dataset_.current() >= 0 && !submit()) return false;
    dataset_.edit(index.row());
  }
  dataset_.setField(index.column(),
                    value.isNull() ? CdsValue() : CdsValue(value.toString().toStdString()));
  emit dataChanged(index, index);
  return true;
}

bool CdsModel::insertRows(int row, int count, const QModelIndex& parent) {
  // Only a single row placed exactly at the end matches what append() does; with 5 rows, only
  // insertRows(5, 1) succeeds.
  if (parent.isValid() || count != 1 || row != dataset_.rowCount()) return false;
  if (dataset_.current() >= 0 && !submit()) return false;
  beginInsertRows({}, row, row);
  dataset_.append();
  endInsertRows();
  return true;
}

bool CdsModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || count != 1 || row < 0 || row >= dataset_.rowCount()) return false;
  // The question comes first; the rows change only once the delete is decided.
  beginResetModel();
  const bool removed = dataset_.remove(row);
  endResetModel();
  return removed;
}

bool CdsModel::submit() {
  const bool ok = dataset_.post().ok();
  // The whole grid is marked changed because a post applies every pending row, not only the
  // current one.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  return ok;
}

void CdsModel::revert() {
  beginResetModel();
  // The reset around cancel lets views re-read whatever cancel changed; the dataset's true or
  // false is not passed on.
  dataset_.cancel();
  endResetModel();
}

}  // namespace vlt::admin
