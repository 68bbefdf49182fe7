// TfrmSystemLog, "System Log": WF_SYSTEM_LOG read afresh each time the window opens,
// oldest first, in a read-only grid whose rows are as high as their text. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QTableView;

namespace vlt::admin {

class CdsModel;

class TfrmSystemLog : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog.
  explicit TfrmSystemLog(TdmAdmin& dm, QWidget* parent = nullptr);
  QTableView* grid() const { return grid_; }

 private:
  QTableView* grid_;
};

}  // namespace vlt::admin
