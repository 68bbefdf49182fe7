/*
 * Builds the Properties panel as a stack of pages added in the order of the Page enum, so a page's
 * index is its enum value; showPage, edtName, chkEnd and btnBinds are all indexed by it. The
 * Process page is a tab widget whose tabs follow ProcessSubPage. Each node page comes from
 * nodePage, which places the type's own body between a "Name" row and a bottom row holding "end
 * the process" and, when asked, "Binds". Message and WebService get bare widgets, so their slots
 * in those arrays stay null. The panel only creates and lays out widgets and connects no signals.
 */
#include "designer/properties.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vlt::admin {
namespace {

// A word-wrapped label, so long hints break at the panel's fixed width.
QLabel* hint(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

// A titled choice of `items` whose buttons carry their item index.
QGroupBox* choice(const QString& title, const QStringList& items, QButtonGroup*& group,
                  QWidget* owner) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  // The group is a QObject, not a widget, so it is parented to owner to live as long as the panel.
  // Button ids are the item indexes, so checkedId() gives the chosen index, or -1 while none is
  // checked.
  group = new QButtonGroup(owner);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i]);
    group->addButton(b, i);
    layout->addWidget(b);
  }
  return box;
}

QTableWidget* grid(int rows, const QStringList& headings) {
  auto* t = new QTableWidget(rows, static_cast<int>(headings.size()));
  t->setHorizontalHeaderLabels(headings);
  // Row numbers are hidden, rows are 20 pixels high, and only one cell can be selected at a time.
  t->verticalHeader()->hide();
  t->verticalHeader()->setDefaultSectionSize(20);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  return t;
}

QPushButton* picker() {
  auto* b = new QPushButton(QStringLiteral("..."));
  b->setFixedWidth(28);
  return b;
}

}  // namespace

TfrmProperties::TfrmProperties(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("frmProperties"));
  setWindowTitle(QStringLiteral("Properties"));
  pages = new QStackedWidget;
  // Index 0 is pgProcess; each later addWidget must keep the Page order, or showPage would open
  // the wrong page.
  pages->addWidget(processPage());

  // Decision
  vlePaths = grid(0, {QStringLiteral("Path To"), QStringLiteral("Value")});
  vlePaths->horizontalHeader()->setStretchLastSection(true);
  vlePaths->setColumnWidth(0, 150);
  edtTestResult = new QLineEdit;
  edtTestResult->setReadOnly(true);
  auto* decision = new QWidget;
  auto* dl = new QFormLayout(decision);
  dl->addRow(vlePaths);
  dl->addRow(QStringLiteral("Test Result From"), edtTestResult);
  // nodePage stores the Name, end and Binds widgets at index pgDecision, which is also the index
  // this page gets in the stack.
  pages->addWidget(nodePage(pgDecision, decision, true));

  // Email
  cboEmail = new QComboBox;
  edtTo = new QLineEdit;
  edtCc = new QLineEdit;
  edtSubject = new QLineEdit;
  edtSubject->setReadOnly(true);
  memBody = new QTextBrowser;
  memBody->setOpenLinks(false);  // a preview: a click in a template goes nowhere
  auto* email = new QWidget;
  auto* el = new QFormLayout(email);
  el->addRow(QStringLiteral("Email to Send"), cboEmail);
  el->addRow(QStringLiteral("To"), edtTo);
  el->addRow(QStringLiteral("Cc"), edtCc);
  el->addRow(QStringLiteral("Subject"), edtSubject);
  el->addRow(QStringLiteral("Body"), memBody);
  pages->addWidget(nodePage(pgEmail, email, true));

  // File
  edtFilePath = new QLineEdit;
  btnFilePick = picker();
  memContents = new QPlainTextEdit;
  auto* file = new QWidget;
  auto* fl = new QFormLayout(file);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(edtFilePath);
  pathRow->addWidget(btnFilePick);
  fl->addRow(QStringLiteral("File Path and Name"), pathRow);
  fl->addRow(QStringLiteral("Contents"), memContents);
  fl->addRow(choice(
      QStringLiteral("Mode"),
      {QStringLiteral("new, overwrite if exists"), QStringLiteral("append, create if not exists")},
      rgFileMode, this));
  pages->addWidget(nodePage(pgFile, file, true));

  // Index pgMessage is a bare widget, so Message has no Name, end or Binds widgets.
  pages->addWidget(new QWidget);  // Message: nothing to set

  // SubProcess
  lbSource = new QListWidget;
  cboSubProcess = new QComboBox;
  lbSubParms = new QListWidget;
  edtText = new QLineEdit;
  btnMap = new QPushButton(QStringLiteral(">"));
  btnMap->setFixedWidth(28);
  auto* sub = new QWidget;
  auto* sl = new QVBoxLayout(sub);
  auto* mapping = new QGroupBox(QStringLiteral("Parameter Mapping"));
  auto* ml = new QGridLayout(mapping);
  ml->addWidget(new QLabel(QStringLiteral("Source Parameter(s)")), 0, 0);
  ml->addWidget(new QLabel(QStringLiteral("SubProcess")), 0, 2);
  ml->addWidget(lbSource, 1, 0, 3, 1);
  ml->addWidget(cboSubProcess, 1, 2);
  ml->addWidget(btnMap, 2, 1);
  ml->addWidget(new QLabel(QStringLiteral("SubProcess Parameter(s)")), 2, 2, Qt::AlignBottom);
  ml->addWidget(lbSubParms, 3, 2);
  ml->addWidget(new QLabel(QStringLiteral("Text")), 4, 0);
  ml->addWidget(edtText, 5, 0);
  sl->addWidget(mapping);
  sl->addWidget(
      choice(QStringLiteral("Mode"),
             {QStringLiteral("asynchronous (continue)"), QStringLiteral("synchronous (wait)")},
             rgSubMode, this));
  // false: SubProcess gets no Binds button, so btnBinds[pgSubProcess] stays null.
  pages->addWidget(nodePage(pgSubProcess, sub, false));

  // Script
  edtScript = new QLineEdit;
  btnScriptPick = picker();
  auto* script = new QWidget;
  auto* scl = new QFormLayout(script);
  auto* scriptRow = new QHBoxLayout;
  scriptRow->addWidget(edtScript);
  scriptRow->addWidget(btnScriptPick);
  scl->addRow(QStringLiteral("Script (or Application) to Run"), scriptRow);
  scl->addRow(
      choice(QStringLiteral("Mode"),
             {QStringLiteral("asynchronous (continue)"), QStringLiteral("synchronous (wait)")},
             rgScriptMode, this));
  pages->addWidget(nodePage(pgScript, script, true));

  // SQL
  memSQL = new QPlainTextEdit;
  memSQL->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
  btnValidate = new QPushButton(QStringLiteral("Validate"));
  auto* sql = new QWidget;
  auto* ql = new QVBoxLayout(sql);
  ql->setContentsMargins(0, 0, 0, 0);
  ql->addWidget(new QLabel(QStringLiteral("SQL to Execute")));
  ql->addWidget(memSQL);
  pages->addWidget(nodePage(pgSQL, sql, true));
  // nodePage put Binds in the bottom-row widget, so its parent's layout is that row and Validate
  // lands to the right of Binds. This needs the SQL page to have been built with binds true just
  // above.
  btnBinds[pgSQL]->parentWidget()->layout()->addWidget(btnValidate);

  pages->addWidget(new QWidget);  // WebService: nothing to set

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(pages);
  // The size is fixed; hints wrap and grids scroll within 400 by 440 pixels.
  setFixedSize(400, 440);
  // Opening on the Process page also disables every node page until another page is shown.
  showPage(pgProcess);
}

QWidget* TfrmProperties::processPage() {
  tabProcess = new QTabWidget;
  memDescription = new QPlainTextEdit;
  tabProcess->addTab(memDescription, QStringLiteral("Description"));

  // Eight rows, one per parameter; the narrow first column holds "#".
  sgParms = grid(8, {QStringLiteral("#"), QStringLiteral("Description")});
  sgParms->horizontalHeader()->setStretchLastSection(true);
  sgParms->setColumnWidth(0, 30);
  btnMoveUp = new QPushButton(QStringLiteral("Move Up"));
  btnMoveDown = new QPushButton(QStringLiteral("Move Down"));
  auto* parms = new QWidget;
  auto* pl = new QVBoxLayout(parms);
  pl->addWidget(hint(QStringLiteral(
      "Specify any number of parameter descriptions.  Parameters are used to describe what "
      "identifies context for this process.  For example, an Employee Id or a Voucher number.")));
  pl->addWidget(sgParms);
  auto* moves = new QHBoxLayout;
  moves->addStretch();
  moves->addWidget(btnMoveUp);
  moves->addWidget(btnMoveDown);
  pl->addLayout(moves);
  tabProcess->addTab(parms, QStringLiteral("Parameters"));

  // Starts with one metric row. The column widths below are set through MetricColumn, whose order
  // must match these headings.
  sgMetrics = grid(1, {QStringLiteral("Description"), QStringLiteral("From"), QStringLiteral("To"),
                       QStringLiteral("Hours"), QStringLiteral("Node")});
  sgMetrics->setColumnWidth(mcDescription, 90);
  for (int c : {mcFrom, mcTo, mcNode}) sgMetrics->setColumnWidth(c, 70);
  sgMetrics->setColumnWidth(mcHours, 44);
  btnAddMetric = new QPushButton(QStringLiteral("Add"));
  btnDeleteMetric = new QPushButton(QStringLiteral("Delete"));
  auto* metrics = new QWidget;
  auto* mtl = new QVBoxLayout(metrics);
  mtl->addWidget(hint(QStringLiteral(
      "Define a metric by selecting a From and To node, along with the expected time")));
  mtl->addWidget(sgMetrics);
  auto* mb = new QHBoxLayout;
  mb->addStretch();
  mb->addWidget(btnAddMetric);
  mb->addWidget(btnDeleteMetric);
  mtl->addLayout(mb);
  tabProcess->addTab(metrics, QStringLiteral("Metrics"));

  auto* looping = new QWidget;
  auto* ll = new QVBoxLayout(looping);
  QGroupBox* modes =
      choice(QStringLiteral("If this process loops then "),
             {QStringLiteral("Poll (continue to loop within the process)"),
              QStringLiteral("Wait (stop until application re-invokes the process)")},
             rgLoopMode, this);
  // Buttons 0 and 1 are Poll and Wait, the same ids as loopMode 0 and 1 of a process document.
  rgLoopMode->button(0)->setToolTip(QStringLiteral(
      "The Poll option is generally used when you want the engine to handle the looping "
      "itself.  The engine will continue to execute the process loop."));
  rgLoopMode->button(1)->setToolTip(QStringLiteral(
      "The Wait option can be used when you want an event within the application to re-invoke "
      "the engine and loop again."));
  ll->addWidget(modes);
  ll->addStretch();
  tabProcess->addTab(looping, QStringLiteral("Looping"));
  // The tab widget itself is the page, and metricsShowing reads the current tab from it.
  return tabProcess;
}

QWidget* TfrmProperties::nodePage(int page, QWidget* body, bool binds) {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QFormLayout;
  // Indexed by page, so callers reach a page's Name box as edtName[pgFile]; names are cut at 80
  // characters.
  edtName[page] = new QLineEdit;
  edtName[page]->setMaxLength(80);
  top->addRow(QStringLiteral("Name"), edtName[page]);
  layout->addLayout(top);
  // Zeroing the body's margins lines its fields up with the Name row; a body without a layout is
  // left as is.
  if (body->layout()) body->layout()->setContentsMargins(0, 0, 0, 0);  // align with "Name"
  // Stretch 1 gives the body all the spare height, which keeps the Name row at the top and the
  // bottom row at the bottom.
  layout->addWidget(body, 1);
  auto* bottom = new QWidget;
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(0, 0, 0, 0);
  chkEnd[page] = new QCheckBox(QStringLiteral("end the process"));
  bl->addWidget(chkEnd[page]);
  bl->addStretch();
  if (binds) {
    btnBinds[page] = new QPushButton(QStringLiteral("Binds"));
    bl->addWidget(btnBinds[page]);
  }
  layout->addWidget(bottom);
  return w;
}

void TfrmProperties::showPage(int page) {
  pages->setCurrentIndex(page);
  // Only the shown page stays enabled; every other page, and with it each of its child widgets, is
  // disabled.
  for (int i = 0; i < pages->count(); ++i) pages->widget(i)->setEnabled(i == page);
}

int TfrmProperties::page() const { return pages->currentIndex(); }

bool TfrmProperties::metricsShowing() const {
  // spMetrics is 2, the third tab processPage adds; the result is true only while the Process page
  // shows that tab.
  return page() == pgProcess && tabProcess->currentIndex() == spMetrics;
}

}  // namespace vlt::admin
