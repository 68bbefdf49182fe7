// TfrmProperties, the designer's floating "Properties" panel: one page per node type
// (0 Process, 1 Decision, 2 Email, 3 File, 4 Message, 5 SubProcess, 6 Script, 7 SQL,
// 8 WebService) without tabs, the Process page with its four sub-pages. It only holds
// the widgets; the designer window fills them and reacts to them. GUI thread only.
#pragma once

#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTextBrowser;

namespace vlt::admin {

enum Page {
  pgProcess,
  pgDecision,
  pgEmail,
  pgFile,
  pgMessage,
  pgSubProcess,
  pgScript,
  pgSQL,
  pgWebService,
  kPageCount
};
enum ProcessSubPage { spDescription, spParameters, spMetrics, spLooping };
enum MetricColumn { mcDescription, mcFrom, mcTo, mcHours, mcNode };
inline constexpr int kMetricColumns = 5;

class TfrmProperties : public QWidget {
  Q_OBJECT
 public:
  // A tool window of `owner` (it floats over the main window and goes with it).
  explicit TfrmProperties(QWidget* owner);

  // Shows page `page`, enabled, with every other page disabled.
  void showPage(int page);
  int page() const;
  bool metricsShowing() const;

  QStackedWidget* pages;
  // Per page (null on Process, Message and WebService): "Name", "end the process", "Binds".
  std::array<QLineEdit*, kPageCount> edtName{};
  std::array<QCheckBox*, kPageCount> chkEnd{};
  std::array<QPushButton*, kPageCount> btnBinds{};

  // Process
  QTabWidget* tabProcess;
  QPlainTextEdit* memDescription;
  QTableWidget* sgParms;
  QPushButton *btnMoveUp, *btnMoveDown;
  QTableWidget* sgMetrics;
  QPushButton *btnAddMetric, *btnDeleteMetric;
  QButtonGroup* rgLoopMode;
  // Decision
  QTableWidget* vlePaths;
  QLineEdit* edtTestResult;
  // Email
  QComboBox* cboEmail;
  QLineEdit *edtTo, *edtCc, *edtSubject;
  QTextBrowser* memBody;
  // File
  QLineEdit* edtFilePath;
  QPushButton* btnFilePick;
  QPlainTextEdit* memContents;
  QButtonGroup* rgFileMode;
  // SubProcess
  QListWidget* lbSource;
  QComboBox* cboSubProcess;
  QListWidget* lbSubParms;
  QLineEdit* edtText;
  QPushButton* btnMap;
  QButtonGroup* rgSubMode;
  // Script
  QLineEdit* edtScript;
  QPushButton* btnScriptPick;
  QButtonGroup* rgScriptMode;
  // SQL
  QPlainTextEdit* memSQL;
  QPushButton* btnValidate;

 private:
  QWidget* processPage();
  QWidget* nodePage(int page, QWidget* body, bool binds);
};

}  // namespace vlt::admin
