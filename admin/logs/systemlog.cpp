/*
 * Shows WF_SYSTEM_LOG in a read-only grid. The cached dataset is opened, wrapped in a CdsModel and
 * placed behind a proxy that keeps three source columns, gives them their own headings, refuses
 * edits and sorts ascending on its first column. The grid selects whole rows, wraps text and sizes
 * each row to its contents. Close rejects the dialog.
 */
#include "logs/systemlog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "data/cdsmodel.h"

namespace vlt::admin {
namespace {

// The three columns of the grid in their order, with their headings; Date/Time first
// and the sort key.
class SystemLogColumns : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Takes effect through the filter that setSourceModel runs, which is why it is called before
  // setSourceModel; changing it later needs the filter invalidated.
  void setColumns(QList<int> source) { columns_ = std::move(source); }
  // Kept columns keep the source's column order, not the order of the list, so proxy column 0 is
  // the kept field with the lowest source index.
  bool filterAcceptsColumn(int column, const QModelIndex&) const override {
    return columns_.contains(column);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Headings go by proxy position. Any other section, orientation or role falls back to the
    // source's header.
    static const char* const kHeadings[] = {"Date/Time", "Context (ie. Parameters)", "Log Message"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
      return QString::fromLatin1(kHeadings[section]);
    return QSortFilterProxyModel::headerData(section, orientation, role);
  }
  // Clearing ItemIsEditable makes every cell read-only whatever the source allows.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsEditable;
  }

 private:
  QList<int> columns_;
};

}  // namespace

TfrmSystemLog::TfrmSystemLog(TdmAdmin& dm, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSystemLog"));
  setWindowTitle(QStringLiteral("System Log"));
  CachedDataset& cds = dm.cdsWF_SYSTEM_LOG;
  cds.open();  // the latest rows, each time the window opens
  auto* source = new CdsModel(cds, this);
  source->reload();
  auto* columns = new SystemLogColumns(this);
  columns->setColumns(
      {cds.fieldIndex("LOG_DATETIME"), cds.fieldIndex("PARMS"), cds.fieldIndex("LOG_MESSAGE")});
  columns->setSourceModel(source);
  columns->sort(0, Qt::AscendingOrder);  // LOG_DATETIME texts sort as their times do

  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("grdSystemLog"));
  grid_->setAccessibleName(QStringLiteral("System log"));
  grid_->setModel(columns);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(true);
  grid_->setColumnWidth(0, 140);
  grid_->setColumnWidth(1, 220);
  // The message column takes whatever width is left after the fixed 140 and 220.
  grid_->horizontalHeader()->setStretchLastSection(true);
  // Combined with word wrap, each row grows to the height of its wrapped text.
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid_->verticalHeader()->hide();  // sorted rows: the source's numbers would mislead
  grid_->setMinimumSize(760, 420);

  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("btnClose"));
  close->setDefault(true);
  // Close only rejects. Being the default button, it also answers Enter.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
}

}  // namespace vlt::admin
