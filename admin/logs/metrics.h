// TfrmMetrics, "Metrics": what the metric scan does, and "Run", which runs the deadline
// scan the agent runs every tick (deadlines.h) and lists what it recorded, one line per
// missed target. The agent starts the handling nodes at its next tick. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QListWidget;
class QPushButton;

namespace vlt::admin {

class TfrmMetrics : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog.
  explicit TfrmMetrics(TdmAdmin& dm, QWidget* parent = nullptr);
  // Runs the scan and lists its hits.
  void run();
  QListWidget* hits() const { return hits_; }

 private:
  TdmAdmin& dm_;
  QPushButton* run_;
  QListWidget* hits_;
};

}  // namespace vlt::admin
