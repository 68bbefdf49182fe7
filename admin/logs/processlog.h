// TfrmProcessLog, "Process Log": the instances (newest first, read in pages afresh each
// time the window opens), and for the selected one its log rows, stepped through with
// a navigator; each row shows the e-mail that was sent or the SQL that was run, chosen
// by its node's type. An HTML body is shown without loading anything it refers to and
// without running anything; "Send" sends a copy of the shown e-mail. GUI thread only.
#pragma once

#include <QDialog>
#include <QTextBrowser>

#include "data/admindm.h"
#include "logs/logdata.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace vlt::admin {

// Shows HTML and never loads a resource it names (images, style sheets, links): every
// load is refused and counted.
class NoFetchBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit NoFetchBrowser(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
  int refusedLoads() const { return refused_; }

 private:
  int refused_ = 0;
};

class TfrmProcessLog : public QDialog {
  Q_OBJECT
 public:
  // `dm` and `messenger` must outlive the dialog. Reads the first page of instances.
  TfrmProcessLog(TdmAdmin& dm, Messenger& messenger, QWidget* parent = nullptr);

  InstancePageModel& instances() { return *model_; }
  // Selects an instance row of the grid (as a click would).
  void selectInstance(int row);
  // The log rows of the selected instance and the one shown (-1 for none).
  const QList<LogRow>& logRows() const { return log_; }
  int logPosition() const { return position_; }
  void moveTo(int position);  // clamps to the rows there are

 private:
  void instanceChanged();
  void showRow();
  void send();

  TdmAdmin& dm_;
  Messenger& messenger_;
  InstancePageModel* model_;
  QTableView* grid_;
  QToolButton *first_, *prior_, *next_, *last_;
  QLineEdit *node_, *nodeDesc_, *completed_;
  QStackedWidget* pages_;
  QLineEdit *template_, *to_, *from_, *cc_, *subject_, *content_;
  QPlainTextEdit* plainBody_;
  NoFetchBrowser* htmlBody_;
  QPushButton* send_;
  QPlainTextEdit *statement_, *results_;
  QList<LogRow> log_;
  int position_ = -1;
  QString process_, instance_;
};

}  // namespace vlt::admin
