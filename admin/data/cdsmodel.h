// CdsModel: a cached dataset shown through Qt's item models, for the administrator's
// grids. Editing a cell edits the current record; submit() posts it, revert() cancels
// it (asking first when it changed), removeRows() deletes with the delete question.
// GUI thread only.
#pragma once

#include <QAbstractTableModel>

#include "data/cacheddataset.h"

namespace vlt::admin {

class CdsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // `dataset` must outlive the model.
  explicit CdsModel(CachedDataset& dataset, QObject* parent = nullptr);

  // Re-reads the dataset's rows and fields (after it was opened or closed).
  void reload();
  CachedDataset& dataset() { return dataset_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Starts editing the row (ending no other edit) and sets the field; a null QVariant
  // stores NULL.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Appends one new record and makes it current (one row at the end only).
  bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
  // Deletes one row, asking while the delete-confirmation flag is on.
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

 public slots:
  // Posts the current record and applies the changes; false when the apply failed.
  bool submit() override;
  // Cancels the current record, asking first when it changed.
  void revert() override;

 private:
  CachedDataset& dataset_;
};

}  // namespace vlt::admin
