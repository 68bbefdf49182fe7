/*
 * Builds the Metrics dialog: an explanation, the list of missed targets, and the Run and Close
 * buttons. Run calls runDeadlineScan on the dialog's data module and turns each hit into one list
 * line with describeHit. Close, the default button, rejects the dialog.
 */
#include "logs/metrics.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "deadlines.h"

namespace vlt::admin {

TfrmMetrics::TfrmMetrics(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmMetrics"));
  setWindowTitle(QStringLiteral("Metrics"));
  auto* text = new QLabel(QStringLiteral(
      "Metrics are defined for a process so that you can set expected times to complete\n"
      "certain portions of the process.  Clicking Run will cause the system to scan for\n"
      "active processes that have failed the expected measurements, and trigger the\n"
      "handling action(s), if applicable (this is defined in your process).\n"
      "Note: this scanning function can also be scheduled to run on a regular basis"));
  text->setObjectName(QStringLiteral("lblMetrics"));
  hits_ = new QListWidget;
  hits_->setObjectName(QStringLiteral("lstHits"));
  hits_->setAccessibleName(QStringLiteral("Missed targets"));
  hits_->setMinimumSize(620, 140);
  hits_->setWordWrap(true);
  // Adjust lays the items out again when the list resizes, so wrapped lines follow the width.
  hits_->setResizeMode(QListView::Adjust);
  auto* hitsLabel = new QLabel(QStringLiteral("Missed targets"));
  hitsLabel->setBuddy(hits_);
  run_ = new QPushButton(QStringLiteral("Run"));
  run_->setObjectName(QStringLiteral("btnRun"));
  connect(run_, &QPushButton::clicked, this, &TfrmMetrics::run);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("btnClose"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(run_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(hitsLabel);
  layout->addWidget(hits_);
  layout->addLayout(buttons);
}

void TfrmMetrics::run() {
  // The scan runs on the GUI thread, and the wait cursor shows until it returns.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<DeadlineHit> found = runDeadlineScan(dm_);
  QApplication::restoreOverrideCursor();
  // The list is cleared only after the scan, so the previous results stay on view while it runs.
  // Each Run replaces the list rather than adding to it.
  hits_->clear();
  for (const DeadlineHit& hit : found) hits_->addItem(QString::fromStdString(describeHit(hit)));
  // An empty scan still gives one line, so Run always leaves a visible answer.
  if (found.empty()) hits_->addItem(QStringLiteral("No missed targets were found."));
}

}  // namespace vlt::admin
